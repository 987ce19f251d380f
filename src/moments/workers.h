// The four moments workers: covariances (for the eigen analysis) and centred
// cross-products (for the regression), each recomputed per window (offline,
// one parallel index per window and column pair) or updated from window to
// window (online, one parallel index per column, valid for equal or
// exponentially decaying weights).
#ifndef QUINTAREL_MOMENTS_WORKERS_H
#define QUINTAREL_MOMENTS_WORKERS_H

#include "moments/moments.h"

namespace quintarel {

// Writes every element of cov_cube: window i and pair f for index
// i * n_pairs + f.
class RollCovOfflineMatXX : public MomentsWorker {
 public:
  arma::cube& cov_cube;  // n_cols x n_cols x n_rows, owned by the driver

  RollCovOfflineMatXX(const RcppParallel::RMatrix<double> x,
                      const int n_weights, const int n_rows, const int n_cols,
                      const int width, const arma::vec weights,
                      const bool center, const bool scale, const int min_obs,
                      const arma::uvec any_na, const bool propagate_na,
                      arma::cube& cov_cube)
      : MomentsWorker(x, n_weights, n_rows, n_cols, width, weights, center,
                      scale, min_obs, any_na, propagate_na),
        cov_cube(cov_cube) {}

  void operator()(std::size_t begin, std::size_t end);
};

// Index f owns one column pair (a, b), b <= a, numbered as in the offline
// worker, through every slice. A pair's rows must be walked in order, but
// pairs are independent and cost the same, so one index per pair (rather than
// per column, whose pair counts grow with the column number) keeps both
// threads busy even with a handful of columns.
class RollCovOnlineMatXX : public MomentsWorker {
 public:
  arma::cube& cov_cube;  // n_cols x n_cols x n_rows, owned by the driver

  RollCovOnlineMatXX(const RcppParallel::RMatrix<double> x,
                     const int n_weights, const int n_rows, const int n_cols,
                     const int width, const arma::vec weights,
                     const bool center, const bool scale, const int min_obs,
                     const arma::uvec any_na, const bool propagate_na,
                     arma::cube& cov_cube)
      : MomentsWorker(x, n_weights, n_rows, n_cols, width, weights, center,
                      scale, min_obs, any_na, propagate_na),
        cov_cube(cov_cube) {}

  void operator()(std::size_t begin, std::size_t end);
};

// What the regression needs of every window, always centred and unscaled.
// With any_na taken over all columns every pair of a window has the same
// observations, so n_obs and sum_w (taken from the last column's diagonal)
// describe the whole window and a slice is its weighted scatter matrix.
class RollCrossProdOfflineMatXX : public MomentsWorker {
 public:
  arma::vec& n_obs;        // usable observations of the last column, per row
  arma::vec& sum_w;        // their total weight
  arma::mat& mean;         // n_rows x n_cols weighted means
  arma::cube& cross_prod;  // undivided co-moments, NA below min_obs

  RollCrossProdOfflineMatXX(const RcppParallel::RMatrix<double> x,
                            const int n_weights, const int n_rows,
                            const int n_cols, const int width,
                            const arma::vec weights, const bool center,
                            const bool scale, const int min_obs,
                            const arma::uvec any_na, const bool propagate_na,
                            arma::vec& n_obs, arma::vec& sum_w,
                            arma::mat& mean, arma::cube& cross_prod)
      : MomentsWorker(x, n_weights, n_rows, n_cols, width, weights, center,
                      scale, min_obs, any_na, propagate_na),
        n_obs(n_obs), sum_w(sum_w), mean(mean), cross_prod(cross_prod) {}

  void operator()(std::size_t begin, std::size_t end);
};

class RollCrossProdOnlineMatXX : public MomentsWorker {
 public:
  arma::vec& n_obs;
  arma::vec& sum_w;
  arma::mat& mean;
  arma::cube& cross_prod;

  RollCrossProdOnlineMatXX(const RcppParallel::RMatrix<double> x,
                           const int n_weights, const int n_rows,
                           const int n_cols, const int width,
                           const arma::vec weights, const bool center,
                           const bool scale, const int min_obs,
                           const arma::uvec any_na, const bool propagate_na,
                           arma::vec& n_obs, arma::vec& sum_w,
                           arma::mat& mean, arma::cube& cross_prod)
      : MomentsWorker(x, n_weights, n_rows, n_cols, width, weights, center,
                      scale, min_obs, any_na, propagate_na),
        n_obs(n_obs), sum_w(sum_w), mean(mean), cross_prod(cross_prod) {}

  void operator()(std::size_t begin, std::size_t end);
};

}  // namespace quintarel

#endif
