// The covariance driver of the rolling eigen analysis.
#ifndef QUINTAREL_MOMENTS_ROLL_COV_H
#define QUINTAREL_MOMENTS_ROLL_COV_H

#include <RcppArmadillo.h>

namespace quintarel {

// Checks the window arguments and returns the n_cols x n_cols x n_rows cube of
// weighted covariance (or correlation) matrices, slice i for the window ending
// at row i. The cube is returned as the R vector that holds its memory, so the
// eigen driver can decompose it in place and hand it to R without a copy.
// ran_online, when given, tells whether the matrices were updated
// recursively from window to window (the decay is then decay_of(weights)).
Rcpp::NumericVector roll_cov_z(const Rcpp::NumericMatrix& x, const int& width,
                               const arma::vec& weights, const bool& center,
                               const bool& scale, const int& min_obs,
                               const bool& complete_obs,
                               const bool& propagate_na, const bool& online,
                               bool* ran_online = nullptr);

// A cube over the memory of an R vector, without copying it.
arma::cube cube_view(Rcpp::NumericVector& memory, arma::uword n_rows,
                     arma::uword n_cols, arma::uword n_slices);

}  // namespace quintarel

#endif
