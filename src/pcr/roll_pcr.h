// The rolling principal-component regression driver.
#ifndef QUINTAREL_PCR_ROLL_PCR_H
#define QUINTAREL_PCR_ROLL_PCR_H

#include <RcppArmadillo.h>

namespace quintarel {

// list(coefficients, r.squared): labelled matrices for one response, or named
// lists of them, one per column of a y with several columns.
Rcpp::List roll_pcr(const SEXP& x, const SEXP& y, const int& width,
                    const int& n_comps, const arma::vec& weights,
                    const bool& intercept, const bool& center,
                    const bool& scale, const int& min_obs,
                    const bool& complete_obs, const bool& propagate_na,
                    const bool& online);

}  // namespace quintarel

#endif
