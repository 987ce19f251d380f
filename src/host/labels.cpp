/*
 * Builds the names that results carry, as new R vectors, and looks up which time attributes to
 * copy. Dimnames are first brought to list form, so that has_dimnames can tell by length alone
 * whether elements 0 and 1 may be read. The builders then take names from the input where it has
 * them and otherwise number them from 1.
 */
#include <string>
#include "host/labels.h"

namespace quintarel {

Rcpp::CharacterVector time_attribute_names() {
  const Rcpp::Environment ns = Rcpp::Environment::namespace_env("quintarel");
  return ns["time_attributes"];
}

Rcpp::List dimnames_list_value(SEXP dimnames) {
  if (TYPEOF(dimnames) == VECSXP) return Rcpp::List(dimnames);
  Rcpp::Function as_list("as.list");
  return Rcpp::List(as_list(dimnames));
}

Rcpp::List dimnames_list(SEXP x) {
  return dimnames_list_value(Rf_getAttrib(x, R_DimNamesSymbol));
}

namespace {

// prefix followed by first, first + 1, ..., in decimal without padding.
Rcpp::CharacterVector labels(const char* prefix, int n, int first = 1) {
  // labels("pc", 3) gives "pc1", "pc2", "pc3"; n = 0 gives an empty vector.
  Rcpp::CharacterVector out(n);
  for (int k = 0; k < n; ++k) out[k] = prefix + std::to_string(first + k);
  return out;
}

}  // namespace

Rcpp::List dimnames_eigen(const int& n) {
  return Rcpp::List::create(R_NilValue, labels("pc", n));
}

Rcpp::List dimnames_lm_x(const Rcpp::List& dimnames, const int& n,
                         const bool& intercept) {
  // A matrix with row names but no column names gets generated labels, like
  // an input without any names, instead of failing to convert NULL.
  const bool named = has_dimnames(dimnames) && !Rf_isNull(dimnames[1]);
  SEXP rows = has_dimnames(dimnames) ? SEXP(dimnames[0]) : R_NilValue;
  if (!intercept) {
    if (named) return Rcpp::List::create(rows, dimnames[1]);
    return Rcpp::List::create(rows, labels("x", n));
  }
  // Here n counts the intercept too, so it must be at least 1: two columns of x mean n = 3 and,
  // without names, "(Intercept)", "x1", "x2".
  Rcpp::CharacterVector cols(n);
  cols[0] = "(Intercept)";
  if (named) {
    const Rcpp::CharacterVector x_names =
        Rcpp::as<Rcpp::CharacterVector>(dimnames[1]);
    // Shifted by one for the intercept, so x must have n - 1 names.
    for (int k = 1; k < n; ++k) cols[k] = x_names[k - 1];
  } else {
    for (int k = 1; k < n; ++k) cols[k] = "x" + std::to_string(k);
  }
  return Rcpp::List::create(rows, cols);
}

Rcpp::CharacterVector dimnames_lm_y(const Rcpp::List& dimnames, const int& n) {
  if (has_dimnames(dimnames) && !Rf_isNull(dimnames[1]))
    return Rcpp::CharacterVector(SEXP(dimnames[1]));
  return labels("y", n);
}

}  // namespace quintarel
