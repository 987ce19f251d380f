// The rolling eigen analysis: every window's covariance (or correlation)
// matrix and its eigen decomposition.
#ifndef QUINTAREL_EIGEN_ROLLING_EIGEN_H
#define QUINTAREL_EIGEN_ROLLING_EIGEN_H

#include "host/rcpp.h"
#include "moments/window.h"

namespace quintarel {

class Progress;

// The numbers of the analysis, without labels or dim attributes.
struct EigenResult {
  Rcpp::NumericMatrix values;   // m x n_cols, largest first
  Rcpp::NumericVector vectors;  // n_cols x n_cols x m, a slice a window
  // m x n_cols: each window's weighted column means (with center) and
  // standard deviations (with scale), NA in NA windows; NULL otherwise.
  Rcpp::RObject center, scale;
  // With n_comps: each window's total variance (the trace of its matrix),
  // NA in NA windows; NULL otherwise.
  Rcpp::RObject total;
};

// How the components of each window are arranged.
struct OrderSpec {
  bool previous = false;  // follow the window before (order_windows)
  // Or follow these unit reference loadings, n_cols x reference_cols,
  // column-major (order_to_reference); none when reference_cols is 0.
  const double* reference = nullptr;
  std::size_t reference_cols = 0;
};

// n_comps: 0 for every component, else the number of leading components
// kept (values m x n_comps, vectors n_cols x n_comps x m, for the m windows
// of `selection`). `progress` (or null) is told of the windows as they are
// done.
EigenResult rolling_eigen(const Columns& data, const WindowSpec& window,
                          const WindowSelection& selection,
                          const OrderSpec& order, int n_comps,
                          Progress* progress);

}  // namespace quintarel

#endif
