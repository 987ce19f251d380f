#include "moments/roll_cov.h"
#include "host/parallel.h"
#include "host/pages.h"
#include "moments/checks.h"
#include "moments/workers.h"

namespace quintarel {

arma::cube cube_view(Rcpp::NumericVector& memory, arma::uword n_rows,
                     arma::uword n_cols, arma::uword n_slices) {
  return arma::cube(memory.begin(), n_rows, n_cols, n_slices, false, true);
}

Rcpp::NumericVector roll_cov_z(const Rcpp::NumericMatrix& x, const int& width,
                               const arma::vec& weights, const bool& center,
                               const bool& scale, const int& min_obs,
                               const bool& complete_obs,
                               const bool& propagate_na, const bool& online,
                               bool* ran_online) {
  const int n_rows = x.nrow(), n_cols = x.ncol();
  check_cube_size("the result", n_cols, n_cols, n_rows);

  check_at_least_one(width, "width");
  check_weights_length(weights, n_rows, width, "'x'");
  const bool online_ok = weights.n_elem == 0 ||
                         weights_allow_online(weights, n_rows, width, online);
  check_at_least_one(min_obs, "min_obs");

  const Columns columns_x(x.begin(), n_rows, n_cols);
  const arma::uvec any_na = complete_obs
                                ? any_na_x(columns_x)
                                : arma::uvec(n_rows, arma::fill::zeros);

  // Every element is written by exactly one worker index, so the cube needs
  // no zero fill.
  Rcpp::NumericVector memory(Rcpp::no_init(
      static_cast<R_xlen_t>(n_cols) * n_cols * n_rows));
  advise_huge_pages(memory.begin(), sizeof(double) * memory.size());
  const MomentsInputs inputs = {
      columns_x,
      static_cast<int>(weights.n_elem), n_rows, n_cols, width, weights,
      center, scale, min_obs, any_na, propagate_na};
  const bool recursive = online_ok && online && !any_infinite(columns_x);
  if (ran_online) *ran_online = recursive;
  if (!recursive) {
    const RowBlock rows = {0, static_cast<std::size_t>(n_rows), nullptr};
    arma::cube cov_cube = cube_view(memory, n_cols, n_cols, n_rows);
    RollCovOfflineMatXX worker(inputs, CovOutputs{cov_cube}, rows);
    parallel_for(static_cast<std::size_t>(n_rows) * n_cols * (n_cols + 1) / 2, [&](std::size_t b, std::size_t e) { worker(b, e); });
    return memory;
  }

  // Each column pair walks the rows in order but writes one element of every
  // slice, so a walk over the whole cube would bring every slice into cache
  // once per pair. In blocks of slices that fit in cache, each slice comes in
  // once for all pairs; the running state of every pair carries over from
  // block to block, so the values do not depend on the blocking.
  const std::size_t n = n_rows, p = n_cols, slice = p * p;
  const std::size_t n_block = std::max<std::size_t>(
      16, (std::size_t(1) << 17) / std::max<std::size_t>(slice, 1));
  if (n == 0) return memory;
  auto block_of = [&](std::size_t r0, std::size_t r1) {
    return arma::cube(memory.begin() + r0 * slice, n_cols, n_cols, r1 - r0,
                      false, true);
  };

  if (width >= 2 && (complete_obs || !any_missing(columns_x))) {
    SharedOnline state(p, std::min(n, n_block));
    for (std::size_t r0 = 0; r0 < n; r0 += n_block) {
      const std::size_t r1 = std::min(n, r0 + n_block);
      arma::cube block = block_of(r0, r1);
      shared_online_block(inputs, block, r0, r1, false, state);
    }
    return memory;
  }

  std::vector<PairState> states(p * (p + 1) / 2);
  for (std::size_t r0 = 0; r0 < n; r0 += n_block) {
    const std::size_t r1 = std::min(n, r0 + n_block);
    arma::cube block = block_of(r0, r1);
    const RowBlock rows = {r0, r1, &states};
    RollCovOnlineMatXX worker(inputs, CovOutputs{block}, rows);
    parallel_for(states.size(), [&](std::size_t b, std::size_t e) { worker(b, e); });
  }
  return memory;
}

}  // namespace quintarel
