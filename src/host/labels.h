// Labels and time-series attributes of results. Everything here creates or
// changes R objects and runs on R's thread only, after the numeric work.
#ifndef QUINTAREL_HOST_LABELS_H
#define QUINTAREL_HOST_LABELS_H

#include "host/rcpp.h"
#include "host/unwind.h"

namespace quintarel {

// An input's "dimnames" read as a list: a list as it is, anything else through
// R's as.list, so no attribute gives an empty list.
Rcpp::List dimnames_list(SEXP x);

// A dimnames value (not an object carrying one) read as a list.
Rcpp::List dimnames_list_value(SEXP dimnames);

// Whether a dimnames list names a matrix: at least two elements (a plain
// vector or a one-dimensional array has none).
inline bool has_dimnames(const Rcpp::List& dimnames) {
  return dimnames.size() >= 2;
}

// (NULL, c("pc1", ..., "pcn"))
Rcpp::List dimnames_eigen(const int& n);

// The dimnames of a matrix of one row per window and one column per column
// of x (window means, deviations): the windows' labels `rows` (or
// R_NilValue) and x's column names; an empty list where neither exists, so
// that such a matrix has no dimnames, as for an unnamed input.
inline Rcpp::List dimnames_columns(const Rcpp::List& dimnames, SEXP rows) {
  const bool named = has_dimnames(dimnames);
  if (!named && Rf_isNull(rows)) return Rcpp::List();
  return Rcpp::List::create(rows, named ? SEXP(dimnames[1]) : R_NilValue);
}

// Row names of x and the coefficient labels: "(Intercept)" (with intercept),
// then x's column names or x1, x2, ...
Rcpp::List dimnames_lm_x(const Rcpp::List& dimnames, const int& n,
                         const bool& intercept);

// y's column names, or y1, y2, ...
Rcpp::CharacterVector dimnames_lm_y(const Rcpp::List& dimnames, const int& n);

// The attributes by which a time series (xts, or base R's ts) carries its time
// index, in the order they are copied: the package's R vector
// time_attributes, which the assembly of results computed in time chunks
// copies as well.
SEXP time_attribute_names();

// Sets the output's dim (unless `dim` is R_NilValue) and dimnames and gives
// it exactly the time-series attributes that `source` carries (an attribute
// the source lacks is removed). R checks what it is given and may refuse it
// (dimnames of a three-way array, a "factor" class on doubles); that error
// unwinds this call, as set_attr's does. One unwinding frame serves all the
// attributes of the output: a regression's result has a dozen matrices per
// response, and a frame per attribute cost a small call more than its
// numbers.
void set_labels(SEXP output, SEXP source, SEXP dimnames, SEXP dim);

// Sets the output's dimnames and the time-series attributes of the input
// (set_labels()).
template <typename Output, typename Input>
void xts_attr(Output& output, const Input& input, SEXP dimnames) {
  set_labels(output, input, dimnames, R_NilValue);
}

// Makes rsq a one-column matrix named `label` ("R-squared" by default), with
// the input's row names and time-series attributes.
template <typename Output, typename Input>
void rsq_attr(Output& rsq, const int& n_rows, const Input& input,
              SEXP dimnames, const char* label = "R-squared") {
  const Rcpp::IntegerVector dim = Rcpp::IntegerVector::create(n_rows, 1);
  const Rcpp::List names = dimnames_list_value(dimnames);
  Rcpp::List labels = Rcpp::List::create(
      has_dimnames(names) ? SEXP(names[0]) : R_NilValue,
      Rcpp::CharacterVector::create(label));
  set_labels(rsq, input, labels, dim);
}

// Sets the dim of a three-way array of eigenvectors, names its first
// dimension after the column names in `dimnames` (when it has them) and its
// second after the components (pc1, pc2, ...), so that a component can be
// picked by the name it has in the eigenvalues; its windows take `windows`
// (R_NilValue: none).
template <typename Output>
void cube_attr(Output& array, const int& d1, const int& d2, const int& d3,
               const Rcpp::List& dimnames, SEXP windows = R_NilValue) {
  set_attr(array, "dim", Rcpp::IntegerVector::create(d1, d2, d3));
  set_attr(array, "dimnames",
           Rcpp::List::create(has_dimnames(dimnames) ? SEXP(dimnames[1])
                                                     : R_NilValue,
                              SEXP(dimnames_eigen(d2)[1]), windows));
}

}  // namespace quintarel

#endif
