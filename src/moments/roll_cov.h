// The rolling covariance (or correlation) matrices themselves: the moments
// driver's windows, kept.
#ifndef QUINTAREL_MOMENTS_ROLL_COV_H
#define QUINTAREL_MOMENTS_ROLL_COV_H

#include "host/rcpp.h"
#include "moments/window.h"

namespace quintarel {

class Progress;

// The numbers of the matrices, without labels or dim attributes; m is the
// number of computed windows.
struct CovResult {
  Rcpp::NumericVector matrices;  // n_cols x n_cols x m, a slice a window
  // m x n_cols: each window's weighted column means (with center; NULL
  // otherwise) and standard deviations, NA where the column's diagonal
  // element is NA.
  Rcpp::RObject center;
  Rcpp::NumericMatrix scale;
};

// The matrices of the windows of `selection`. `progress` (or null) is told
// of the windows as their moments are written.
CovResult roll_cov(const Columns& data, const WindowSpec& window,
                   const WindowSelection& selection, Progress* progress);

}  // namespace quintarel

#endif
