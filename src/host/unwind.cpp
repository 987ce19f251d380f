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
  Rf_setAttrib(call->object, Rf_install(call->name), call->value);
  return R_NilValue;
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
  const Rcpp::Shield<SEXP> numeric(coerce(x, REALSXP));
  return Rcpp::NumericVector(SEXP(numeric));
}

void set_attr(SEXP object, const char* name, SEXP value) {
  AttrCall call = {object, name, value};
  Rcpp::unwindProtect(&set_attr_body, &call);
}

}  // namespace quintarel
