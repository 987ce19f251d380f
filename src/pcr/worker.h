// The per-window regression on leading principal components.
#ifndef QUINTAREL_PCR_WORKER_H
#define QUINTAREL_PCR_WORKER_H

#include "host/armadillo.h"
#include <vector>
#include "pcr/chains.h"
#include "pcr/weight_sums.h"

namespace quintarel {

// A selected component whose eigenvalue is at or below this share of the
// largest makes the window NA. g_j = v_j'b / lambda_j inherits the absolute
// error of the eigenvalues, about the double epsilon times the largest, so
// its relative error grows like 2^-52 lambda_1 / lambda_j. Against a QR fit
// of each window (bench/pcr_accuracy.R), the coefficients' relative error
// follows that bound once it exceeds the error of the moments themselves;
// the threshold stops where it would cost the eighth significant digit.
// Beyond it the cross-products can no longer give coefficients that close
// to QR's.
extern const double pcr_eigen_ratio_tol;

// A centred sum of squares at or below 2^-52 of the uncentred one (the
// column's level) is rounding: the column or response does not vary.
extern const double pcr_flat_tol;

// The settings of a regression besides the window.
struct PcrSettings {
  int n_comps;     // leading components used, 1 .. columns of x
  bool intercept;  // centred fit with an intercept, else through the origin
  bool scale;      // components of the correlation matrix
  // The factor the given weights were divided by: the residual sum of
  // squares and sigma are reported in the units of the given weights.
  double weight_unit;
};

// Where one response's fit is written: row i for window i, column-major,
// intercept (when fitted) first. The inference is that of the weighted
// least-squares regression on the k selected components' scores (analytic
// weights, as lm()'s): sigma^2 = RSS / (n - k - intercept), with n the
// usable rows of positive weight, Cov(beta) = sigma^2 V_k Lambda_k^-1 V_k'
// and, with an intercept, Var(b0) = sigma^2 / s_w + m' Cov(beta) m.
struct PcrOutput {
  double* coefficients;   // n_rows x (n_cols_x + intercept)
  double* r_squared;      // n_rows
  double* std_error;      // n_rows x (n_cols_x + intercept), as coefficients
  double* t_value;        // n_rows x (n_cols_x + intercept)
  double* sigma;          // residual standard error, n_rows
  double* rss;            // weighted residual sum of squares, n_rows
  double* nobs;           // usable rows of positive weight, n_rows
  double* n_eff;          // (sum w)^2 / sum w^2 over them, n_rows
  double* df_residual;    // nobs - n_comps - intercept, n_rows
  double* adj_r_squared;  // n_rows
  double* fstatistic;     // (explained sum of squares / k) / sigma^2
};

// For the windows of a moments block: decomposes each window's explanatory
// block once, through the chain of its block of windows, and
// regresses every response of the pass on its leading components.
// Window k of the block reads slice k of `cross_prod` (centred, undivided
// co-moments of the x columns then the responses), which it may overwrite,
// and writes row r0 + k of every output, with values or NA.
//
// The inputs are held by reference and only read (apart from the window's
// own slice), and each window writes its own rows: segments of different
// chains need no lock.
class PcrWindows {
 public:
  PcrWindows(arma::cube& cross_prod, std::size_t n_cols_x,
             const PcrSettings& settings, std::size_t r0,
             const arma::vec& n_obs, const arma::mat& means,
             const std::vector<WindowWeightSums::Sums>& weight_sums,
             const std::vector<PcrOutput>& outputs, std::size_t n_rows)
      : cross_prod(cross_prod), p(n_cols_x), settings(settings), r0(r0),
        n_obs(n_obs), means(means), weight_sums(weight_sums),
        outputs(outputs), n_rows(n_rows) {}

  // Windows r0 + begin .. r0 + end - 1, in order, all of one chain's block.
  void run(std::size_t begin, std::size_t end, BlockRouter& chain);

 private:
  arma::cube& cross_prod;                 // a slice per window of the block
  const std::size_t p;                    // explanatory columns
  const PcrSettings settings;
  const std::size_t r0;                   // row of the block's first window
  const arma::vec& n_obs;                 // usable rows per window
  const arma::mat& means;                 // weighted means, a row per window
  // Their total weight, sum of squared weights and rows of positive
  // weight, per window.
  const std::vector<WindowWeightSums::Sums>& weight_sums;
  const std::vector<PcrOutput>& outputs;  // one per response, in order
  const std::size_t n_rows;               // rows of every output

  // Window `row` NA for `response`, apart from its counts of observations.
  void set_na(std::size_t row, std::size_t response) const;
  // The counts of observations of window b (row r0 + b), which every window
  // gets, computed or not.
  void set_counts(std::size_t b) const;
};

}  // namespace quintarel

#endif
