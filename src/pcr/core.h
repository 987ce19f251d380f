// The regression core and its driver.
#ifndef QUINTAREL_PCR_CORE_H
#define QUINTAREL_PCR_CORE_H

#include <RcppArmadillo.h>

namespace quintarel {

// How many windows the regression computes at a time.
std::size_t block_windows(int n_rows, int n_cols_x);

// 0, 1, ..., n - 1
arma::uvec seq(const int& n);

// The rolling regression of one response vector: list(coefficients =
// n_rows x (n_cols_x + 1), intercept first; r.squared = n_rows x 1), without
// labels.
Rcpp::List roll_pcr_z(const SEXP& x, const Rcpp::NumericVector& y,
                      const int& width, const int& n_comps,
                      const arma::vec& weights, const bool& intercept,
                      const bool& center, const bool& scale,
                      const int& min_obs, const bool& complete_obs,
                      const bool& propagate_na, const bool& online);

}  // namespace quintarel

#endif
