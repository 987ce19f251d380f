// R calls that can leave by a non-local exit while C++ objects of the call
// are alive: R's coercion warns (values out of the integer range, discarded
// imaginary parts), and R refuses some attribute values with an error. A
// warning becomes an error under options(warn = 2), and a condition handler
// may leave by a restart. Each call here runs under R's unwind protection, so
// that R's exit arrives as a C++ exception (Rcpp::LongjumpException): every
// buffer and protection of the call is released on the way out, and the
// routine boundary then resumes R's unwinding. R's thread only.
#ifndef QUINTAREL_HOST_UNWIND_H
#define QUINTAREL_HOST_UNWIND_H

#include "host/rcpp.h"

namespace quintarel {

// Whether R's basic coercion takes x: logical, integer, double, complex and
// raw vectors.
bool coercible(SEXP x);

// x coerced to `type` as Rcpp's conversions coerce it (R's own coercion,
// attributes kept). An object already of that type, or of a type R's basic
// coercion does not handle, is returned as it is, for Rcpp to take or refuse
// with its own message. The result is not protected.
SEXP coerce(SEXP x, SEXPTYPE type);

// A scalar argument ready for Rcpp's conversion to int (INTSXP) or bool
// (LGLSXP): coerced as above only when it has exactly one element, so that
// any other length still meets Rcpp's "Expecting a single value" error first.
SEXP coerce_scalar(SEXP x, SEXPTYPE type);

// x as a numeric (double) vector.
Rcpp::NumericVector as_numeric(SEXP x);

// Sets attribute `name` of `object` to `value` (R NULL removes it).
void set_attr(SEXP object, const char* name, SEXP value);

// Uninitialised double vectors and matrices for results. R's "cannot
// allocate vector" error would otherwise jump over the C++ frames of the
// call and strand what they hold (the coerced copy of the data among them)
// on R's heap; here it unwinds them like any other exit.
Rcpp::NumericVector alloc_numeric(R_xlen_t n);
Rcpp::NumericMatrix alloc_matrix(int n_rows, int n_cols);

}  // namespace quintarel

#endif
