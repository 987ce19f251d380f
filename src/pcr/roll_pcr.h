// The rolling principal-component regression of one or several responses.
#ifndef QUINTAREL_PCR_ROLL_PCR_H
#define QUINTAREL_PCR_ROLL_PCR_H

#include "host/rcpp.h"
#include <vector>
#include "moments/window.h"
#include "pcr/worker.h"

namespace quintarel {

class Progress;

// The numbers of one response's fit, without labels: the matrices behind
// the PcrOutput of the same names.
struct PcrResult {
  // One row per computed window (of the selection), m of them.
  Rcpp::NumericMatrix coefficients;  // m x (n_cols_x + intercept)
  Rcpp::NumericMatrix r_squared;     // m x 1
  Rcpp::NumericMatrix std_error, t_value;  // as coefficients
  Rcpp::NumericMatrix sigma, rss, nobs, n_eff, df_residual, adj_r_squared,
      fstatistic;                    // m x 1 each
};

// The outputs of a response, one row each: the element of the R result, its
// column label when it has one number per window (else it is labelled like
// the coefficients), and where it lives on either side.
struct PcrField {
  const char* name;
  const char* label;  // null: one column per coefficient
  Rcpp::NumericMatrix PcrResult::*result;
  double* PcrOutput::*output;
};
extern const PcrField pcr_fields[];
extern const std::size_t pcr_field_count;

// Regresses each column of `y` on the leading components of the columns of
// `x`, in each window of `selection` (both read in place). Responses whose missing and
// infinite values lie in the same rows share one moments pass and one
// decomposition per window; the others get a pass of their own, so that no
// response loses rows to another's missing values.
// `progress` (or null) is told of the windows of each pass as they are done.
std::vector<PcrResult> roll_pcr(const Columns& x, const Columns& y,
                                const WindowSpec& window,
                                const WindowSelection& selection,
                                const PcrSettings& settings,
                                Progress* progress);

}  // namespace quintarel

#endif
