#include "moments/roll_cov.h"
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
                               const bool& propagate_na, const bool& online) {
  const int n_rows = x.nrow(), n_cols = x.ncol();
  check_cube_size("the result", n_cols, n_cols, n_rows);

  check_at_least_one(width, "width");
  check_weights_length(weights, n_rows, width, "'x'");
  const bool online_ok = weights.n_elem == 0 ||
                         weights_allow_online(weights, n_rows, width, online);
  check_at_least_one(min_obs, "min_obs");

  const arma::uvec any_na =
      complete_obs ? any_na_x(x) : arma::uvec(n_rows, arma::fill::zeros);

  // Every element is written by exactly one worker index, so the cube needs
  // no zero fill.
  Rcpp::NumericVector memory(Rcpp::no_init(
      static_cast<R_xlen_t>(n_cols) * n_cols * n_rows));
  arma::cube cov_cube = cube_view(memory, n_cols, n_cols, n_rows);
  const RcppParallel::RMatrix<double> x_view(const_cast<double*>(x.begin()),
                                             n_rows, n_cols);
  const int n_weights = weights.n_elem;

  if (online_ok && online) {
    RollCovOnlineMatXX worker(x_view, n_weights, n_rows, n_cols, width,
                              weights, center, scale, min_obs, any_na,
                              propagate_na, cov_cube);
    // Without rows there is no window, but each column index would still
    // walk all its column pairs: a wide empty input would cost n_cols^2.
    RcppParallel::parallelFor(0, n_rows > 0 ? n_cols : 0, worker, 1, -1);
  } else {
    const std::size_t n_pairs =
        static_cast<std::size_t>(n_cols) * (n_cols + 1) / 2;
    RollCovOfflineMatXX worker(x_view, n_weights, n_rows, n_cols, width,
                               weights, center, scale, min_obs, any_na,
                               propagate_na, cov_cube);
    RcppParallel::parallelFor(0, static_cast<std::size_t>(n_rows) * n_pairs,
                              worker, 1, -1);
  }
  return memory;
}

}  // namespace quintarel
