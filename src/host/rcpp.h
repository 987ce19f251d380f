// Rcpp as every unit of the package includes it: the configuration
// RcppArmadillo itself includes (no modules, no run-time type names), so
// that Rcpp's inline functions, such as the conversion of exceptions into R
// conditions, expand the same way in every unit. The full <Rcpp.h> adds
// modules the package does not use, at more than twice the compile time of
// every unit that includes it. A unit that uses Armadillo includes
// <RcppArmadillo.h> first: RcppArmadillo refuses to follow <Rcpp.h>.
#ifndef QUINTAREL_HOST_RCPP_H
#define QUINTAREL_HOST_RCPP_H

#include <Rcpp/Lighter>

#endif
