#include "pcr/core.h"
#include "eigen/slices.h"
#include "host/warn.h"
#include "moments/checks.h"
#include "moments/workers.h"
#include "pcr/worker.h"

namespace quintarel {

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

  Rcpp::NumericMatrix data(Rcpp::no_init(n_rows, n_cols_xy));
  std::copy(xm.begin(), xm.end(), data.begin());
  std::copy(y.begin(), y.end(), data.begin() + n * n_cols_x);

  if (!complete_obs) warning("'complete_obs = FALSE' is not supported");
  const arma::uvec any_na = any_na_x(data);

  arma::vec n_obs(n_rows, arma::fill::zeros), sum_w(n_rows, arma::fill::zeros);
  arma::mat mean(n_rows, n_cols_xy, arma::fill::zeros);
  arma::cube cross_prod(n_cols_xy, n_cols_xy, n_rows);
  const RcppParallel::RMatrix<double> view(data.begin(), n_rows, n_cols_xy);
  const int n_weights = weights.n_elem;
  if (online_ok && online) {
    RollCrossProdOnlineMatXX worker(view, n_weights, n_rows, n_cols_xy, width,
                                    weights, true, false, min_obs, any_na,
                                    propagate_na, n_obs, sum_w, mean,
                                    cross_prod);
    // No window without rows (the column pairs would still be walked).
    RcppParallel::parallelFor(0, n_rows > 0 ? n_cols_xy : 0, worker, 1, -1);
  } else {
    const std::size_t n_pairs =
        static_cast<std::size_t>(n_cols_xy) * (n_cols_xy + 1) / 2;
    RollCrossProdOfflineMatXX worker(view, n_weights, n_rows, n_cols_xy,
                                     width, weights, true, false, min_obs,
                                     any_na, propagate_na, n_obs, sum_w, mean,
                                     cross_prod);
    RcppParallel::parallelFor(0, n * n_pairs, worker, 1, -1);
  }

  arma::mat eigen_values(n_rows, n_cols_x);
  arma::cube eigen_vectors(n_cols_x, n_cols_x, n_rows);
  QuintarelSlices slices(cross_prod, n_rows, n_cols_x, eigen_values,
                         eigen_vectors);
  RcppParallel::parallelFor(0, n_rows, slices, 1, -1);

  Rcpp::NumericMatrix coef(Rcpp::no_init(n_rows, n_cols_xy));
  Rcpp::NumericMatrix rsq(Rcpp::no_init(n_rows, 1));
  arma::mat coef_view(coef.begin(), n_rows, n_cols_xy, false, true);
  arma::vec rsq_view(rsq.begin(), n_rows, false, true);
  RollPcrInterceptTRUE regression(cross_prod, n_rows, n_cols_xy,
                                  seq(n_cols_x), comps, n_obs, mean,
                                  eigen_vectors, coef_view, rsq_view);
  RcppParallel::parallelFor(0, n_rows, regression, 1, -1);

  return Rcpp::List::create(Rcpp::Named("coefficients") = coef,
                            Rcpp::Named("r.squared") = rsq);
}

}  // namespace quintarel
