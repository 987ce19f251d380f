// The rolling principal-component regression of one response.
#ifndef QUINTAREL_PCR_ROLL_PCR_H
#define QUINTAREL_PCR_ROLL_PCR_H

#include <RcppArmadillo.h>
#include "moments/window.h"

namespace quintarel {

// The numbers of one response's fit, without labels.
struct PcrResult {
  Rcpp::NumericMatrix coefficients;  // n_rows x (n_cols_x + 1), intercept first
  Rcpp::NumericMatrix r_squared;     // n_rows x 1
};

// Regresses `y` (n_rows values, read in place) on the leading n_comps
// components of the columns of `x`, window by window.
PcrResult roll_pcr(const Columns& x, const double* y, const WindowSpec& spec,
                   int n_comps);

}  // namespace quintarel

#endif
