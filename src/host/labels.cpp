#include <string>
#include "host/labels.h"

namespace quintarel {

SEXP time_attribute_names() {
  // Looked up once: the vector is a constant of the namespace, and finding
  // the namespace is an R call that a result of many matrices would
  // otherwise make for each. Kept from the collector for the process.
  static SEXP names = nullptr;
  if (names == nullptr) {
    const Rcpp::Environment ns = Rcpp::Environment::namespace_env("quintarel");
    names = ns["time_attributes"];
    R_PreserveObject(names);
  }
  return names;
}

Rcpp::List dimnames_list_value(SEXP dimnames) {
  if (TYPEOF(dimnames) == VECSXP) return Rcpp::List(dimnames);
  // An input without names is the common case: its empty list is made here,
  // not by an R call.
  if (Rf_isNull(dimnames)) return Rcpp::List();
  Rcpp::Function as_list("as.list");
  return Rcpp::List(as_list(dimnames));
}

Rcpp::List dimnames_list(SEXP x) {
  return dimnames_list_value(Rf_getAttrib(x, R_DimNamesSymbol));
}

namespace {

struct LabelsCall {
  SEXP output, source, dimnames, dim;
};

// R's own calls only, and no C++ object: an error of R jumps out of it.
SEXP set_labels_body(void* data) {
  const LabelsCall* call = static_cast<const LabelsCall*>(data);
  if (!Rf_isNull(call->dim)) Rf_setAttrib(call->output, R_DimSymbol, call->dim);
  Rf_setAttrib(call->output, R_DimNamesSymbol, call->dimnames);
  const SEXP names = time_attribute_names();
  for (R_xlen_t i = 0; i < Rf_xlength(names); ++i) {
    const SEXP symbol = Rf_installChar(STRING_ELT(names, i));
    const SEXP value = Rf_getAttrib(call->source, symbol);
    // Removing an attribute the output lacks changes nothing.
    if (Rf_isNull(value) && Rf_isNull(Rf_getAttrib(call->output, symbol)))
      continue;
    Rf_setAttrib(call->output, symbol, value);
  }
  return R_NilValue;
}

}  // namespace

void set_labels(SEXP output, SEXP source, SEXP dimnames, SEXP dim) {
  // Looked up before the unwinding frame: the first lookup makes R calls
  // and Rcpp objects of its own.
  time_attribute_names();
  LabelsCall call = {output, source, dimnames, dim};
  Rcpp::unwindProtect(&set_labels_body, &call);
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
