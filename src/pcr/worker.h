// The per-window regression on leading principal components.
#ifndef QUINTAREL_PCR_WORKER_H
#define QUINTAREL_PCR_WORKER_H

#include "host/armadillo.h"
#include <vector>
#include "pcr/chains.h"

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
};

// Where one response's fit is written: row i for window i, column-major,
// intercept (when fitted) first.
struct PcrOutput {
  double* coefficients;  // n_rows x (n_cols_x + intercept)
  double* r_squared;     // n_rows
};

// For the windows of a moments block: decomposes each window's explanatory
// block once, through the chain of its block of eigen_block windows, and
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
             const std::vector<double>& weight_sums,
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
  const std::vector<double>& weight_sums; // their total weight per window
  const std::vector<PcrOutput>& outputs;  // one per response, in order
  const std::size_t n_rows;               // rows of every output

  void set_na(std::size_t row, std::size_t response) const;
};

}  // namespace quintarel

#endif
