// The rolling eigen analysis driver.
#ifndef QUINTAREL_EIGEN_QUINTAREL_H
#define QUINTAREL_EIGEN_QUINTAREL_H

#include <RcppArmadillo.h>

namespace quintarel {

// list(values = n_rows x n_cols eigenvalues, largest first,
//      vectors = n_cols x n_cols x n_rows eigenvectors, one slice per window)
Rcpp::List quintarel(const SEXP& x, const int& width, const arma::vec& weights,
                     const bool& center, const bool& scale, const bool& order,
                     const int& min_obs, const bool& complete_obs,
                     const bool& propagate_na, const bool& online);

}  // namespace quintarel

#endif
