#include "pcr/core.h"
#include "host/parallel.h"
#include "eigen/slices.h"
#include "host/warn.h"
#include "moments/checks.h"
#include "moments/workers.h"
#include "pcr/worker.h"

namespace quintarel {

std::size_t block_windows(int n_rows, int n_cols_x) {
  const double n_xy = n_cols_x + 1.0;
  // Per window: the cross-products and eigen results of the block, its
  // means, counts and coefficients, and the online passes' traces (six
  // doubles' worth per column and window, and about five per window).
  const double per_window = n_xy * n_xy + n_cols_x * (n_cols_x + 1.0) +
                            3 * n_xy + 3 + 6 * n_xy + 5;
  // About a quarter of what the data and the results take, but at least
  // 4 MiB, and never less than two windows (one per thread of the usual
  // two; a window of a few hundred columns is already a lot of work). Each
  // block costs two hand-overs to the threads, which on small blocks cost
  // more than the work; a few MiB are small next to the threads' own working
  // memory.
  const double budget = std::max(0.5 * n_rows * n_xy, 524288.0);
  const double windows = std::max(std::floor(budget / per_window), 2.0);
  return static_cast<std::size_t>(std::min(windows, static_cast<double>(n_rows)));
}

namespace {

// The eigen stage and the regression as one parallel stage: a window's
// regression reads only its own decomposition, so each thread takes its
// range of windows through both, and a block costs one hand-over to the
// threads instead of two (on small blocks the hand-overs dominate).
class DecomposeAndSolve : public RcppParallel::Worker {
 public:
  QuintarelSlices& slices;
  RollPcrInterceptTRUE& regression;
  DecomposeAndSolve(QuintarelSlices& slices, RollPcrInterceptTRUE& regression)
      : slices(slices), regression(regression) {}
  void operator()(std::size_t begin, std::size_t end) {
    slices(begin, end);
    regression(begin, end);
  }
};

}  // namespace

arma::uvec seq(const int& n) {
  arma::uvec out(std::max(n, 0));
  for (arma::uword k = 0; k < out.n_elem; ++k) out[k] = k;
  return out;
}

Rcpp::List roll_pcr_z(const SEXP& x, const Rcpp::NumericVector& y,
                      const int& width, const int& n_comps,
                      const arma::vec& weights, const bool& intercept,
                      const bool& center, const bool& scale,
                      const int& min_obs, const bool& complete_obs,
                      const bool& propagate_na, const bool& online) {
  Rcpp::NumericMatrix xm;
  if (Rf_isMatrix(x)) {
    xm = Rcpp::NumericMatrix(x);
  } else {
    const Rcpp::NumericVector v(x);
    xm = Rcpp::NumericMatrix(v.size(), 1, v.begin());
  }
  const int n_rows = xm.nrow(), n_cols_x = xm.ncol();
  // Checked in double before the column count of the joined data is formed
  // as an int, which could overflow.
  check_cube_size("the cross-products", n_cols_x + 1.0, n_cols_x + 1.0, n_rows);
  const int n_cols_xy = n_cols_x + 1;

  // Checks, in the order users see their messages.
  if (y.size() != n_rows)
    Rcpp::stop("number of rows in '%s' must equal the number of rows in '%s'",
               "x", "y");
  check_at_least_one(width, "width");
  if (n_comps == 0) Rcpp::stop("Mat::max(): object has no elements");
  // A negative count stands for a list longer than any number of columns.
  if (n_comps > 0 && n_comps > n_cols_x)
    Rcpp::stop("maximum value of '%s' must be less than or equal to number "
               "of columns in '%s'",
               "n_comps", "x");
  if (n_comps < 0 && n_cols_x == 0)
    Rcpp::stop("maximum value of '%s' must be less than or equal to number "
               "of columns in '%s'",
               "n_comps", "x");
  if (n_comps < 0)
    Rcpp::stop("length of '%s' must be less than or equal to number of "
               "columns in '%s'",
               "n_comps", "x");
  check_weights_length(weights, n_rows, width, "'x' (and 'y')");
  const bool online_ok = weights_allow_online(weights, n_rows, width, online);
  if (!intercept) warning("'intercept = FALSE' is not supported");
  if (!center) warning("'center = FALSE' is not supported");
  if (scale) warning("'scale = TRUE' is not supported");
  check_at_least_one(min_obs, "min_obs");

  const arma::uvec comps = seq(n_comps) + 1;
  const std::size_t n = n_rows;

  // The explanatory columns and then the response, read where they lie.
  Columns data(xm.begin(), n, n_cols_x);
  data.add(y.begin());

  if (!complete_obs) warning("'complete_obs = FALSE' is not supported");
  const arma::uvec any_na = any_na_x(data);

  // The three stages run block by block: a window's cross-products and
  // eigenvectors are needed only until its regression is done, and holding
  // them for every window at once would take (2 n_cols_x^2) doubles per row,
  // far more than the data and the results. The online state (each
  // row count and weight sum, each column's sums, each pair's co-moment)
  // carries over from block to block, so the results do not depend on the
  // blocking.
  const std::size_t n_block = block_windows(n_rows, n_cols_x);
  // A one-row window has no recursion; it is computed offline.
  const bool use_online =
      online_ok && online && width >= 2 && !any_infinite(data);
  // With rows excluded in every column at once, every pair has the same
  // rows: the rows are traced once, each column's sums are carried once, and
  // each pair only its co-moment (see RollColumnsOnlineMatXX).
  const std::size_t p_xy = n_cols_xy;
  SharedOnline online_state(p_xy, use_online ? n_block : 0);
  const MomentsInputs inputs = {
      data,
      static_cast<int>(weights.n_elem), n_rows, n_cols_xy, width, weights,
      true, false, min_obs, any_na, propagate_na};

  arma::vec n_obs(n_block, arma::fill::zeros), sum_w(n_block, arma::fill::zeros);
  arma::mat mean(n_block, n_cols_xy, arma::fill::zeros);
  arma::cube cross_prod(n_cols_xy, n_cols_xy, n_block);
  arma::mat eigen_values(n_block, n_cols_x);
  arma::cube eigen_vectors(n_cols_x, n_cols_x, n_block);
  arma::mat coef_block(n_block, n_cols_xy);
  arma::vec rsq_block(n_block);
  const arma::uvec cols_x = seq(n_cols_x);

  Rcpp::NumericMatrix coef(Rcpp::no_init(n_rows, n_cols_xy));
  Rcpp::NumericMatrix rsq(Rcpp::no_init(n_rows, 1));
  for (std::size_t r0 = 0; r0 < n; r0 += n_block) {
    const std::size_t r1 = std::min(n, r0 + n_block), m = r1 - r0;
    if (use_online) {
      shared_online_block(inputs, cross_prod, r0, r1, true, online_state);
      for (std::size_t k = 0; k < m; ++k) {
        n_obs[k] = online_state.row_trace.n[k];
        sum_w[k] = static_cast<double>(online_state.row_trace.s_w[k]);
      }
      for (std::size_t j = 0; j < p_xy; ++j)
        for (std::size_t k = 0; k < m; ++k)
          mean(k, j) = static_cast<double>(online_state.traces[j].m[k]);
    } else {
      const RowBlock rows = {r0, r1, nullptr};
      RollCrossProdOfflineMatXX worker(
          inputs, CrossProdOutputs{n_obs, sum_w, mean, cross_prod}, rows);
      parallel_for(m * p_xy * (p_xy + 1) / 2, [&](std::size_t b, std::size_t e) { worker(b, e); });
    }

    QuintarelSlices slices(cross_prod, m, n_cols_x, eigen_values,
                           eigen_vectors);
    RollPcrInterceptTRUE regression(cross_prod, m, n_cols_xy, cols_x, comps,
                                    n_obs, mean, eigen_vectors, coef_block,
                                    rsq_block);
    DecomposeAndSolve windows(slices, regression);
    parallel_for(m, [&](std::size_t b, std::size_t e) { windows(b, e); });

    for (int j = 0; j < n_cols_xy; ++j)
      std::copy(coef_block.colptr(j), coef_block.colptr(j) + m,
                &coef(r0, j));
    std::copy(rsq_block.begin(), rsq_block.begin() + m, &rsq(r0, 0));
  }

  return Rcpp::List::create(Rcpp::Named("coefficients") = coef,
                            Rcpp::Named("r.squared") = rsq);
}

}  // namespace quintarel
