/*
 * Runs R calls that may raise a condition through Rcpp::unwindProtect. Each wrapper packs its
 * arguments into a struct on its own stack and passes the address to a matching body, which
 * unpacks it and calls R. The struct outlives the protected call, so nothing needs freeing.
 */
#include "host/unwind.h"

namespace quintarel {

namespace {

struct CoerceCall {
  SEXP x;
  SEXPTYPE type;
};

SEXP coerce_body(void* data) {
  const CoerceCall* call = static_cast<const CoerceCall*>(data);
  return Rf_coerceVector(call->x, call->type);
}

struct AttrCall {
  SEXP object;
  const char* name;
  SEXP value;
};

SEXP set_attr_body(void* data) {
  const AttrCall* call = static_cast<const AttrCall*>(data);
  // Rf_install can allocate and so fail, which is why the name is turned into a symbol inside the
  // protected body.
  Rf_setAttrib(call->object, Rf_install(call->name), call->value);
  return R_NilValue;
}

// With matrix true only n_rows and n_cols are read, otherwise only n.
struct AllocCall {
  R_xlen_t n;
  int n_rows, n_cols;
  bool matrix;
};

SEXP alloc_body(void* data) {
  const AllocCall* call = static_cast<const AllocCall*>(data);
  return call->matrix ? Rf_allocMatrix(REALSXP, call->n_rows, call->n_cols)
                      : Rf_allocVector(REALSXP, call->n);
}

}  // namespace

bool coercible(SEXP x) {
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      return true;
    default:
      return false;
  }
}

SEXP coerce(SEXP x, SEXPTYPE type) {
  if (TYPEOF(x) == type || !coercible(x)) return x;
  CoerceCall call = {x, type};
  return Rcpp::unwindProtect(&coerce_body, &call);
}

SEXP coerce_scalar(SEXP x, SEXPTYPE type) {
  return Rf_xlength(x) == 1 ? coerce(x, type) : x;
}

Rcpp::NumericVector as_numeric(SEXP x) {
  // An x that is already double comes back as itself, so the returned vector shares its memory and
  // writes would reach the caller's data.
  const Rcpp::Shield<SEXP> numeric(coerce(x, REALSXP));
  return Rcpp::NumericVector(SEXP(numeric));
}

void set_attr(SEXP object, const char* name, SEXP value) {
  AttrCall call = {object, name, value};
  Rcpp::unwindProtect(&set_attr_body, &call);
}

Rcpp::NumericVector alloc_numeric(R_xlen_t n) {
  AllocCall call = {n, 0, 0, false};
  return Rcpp::NumericVector(Rcpp::unwindProtect(&alloc_body, &call));
}

Rcpp::NumericMatrix alloc_matrix(int n_rows, int n_cols) {
  AllocCall call = {0, n_rows, n_cols, true};
  return Rcpp::NumericMatrix(Rcpp::unwindProtect(&alloc_body, &call));
}

}  // namespace quintarel
