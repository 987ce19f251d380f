#include "eigen/quintarel.h"
#include "host/parallel.h"
#include "eigen/order.h"
#include "eigen/blocks.h"
#include "host/labels.h"
#include "host/unwind.h"
#include "moments/checks.h"
#include "moments/moments.h"
#include "moments/roll_cov.h"

namespace quintarel {

Rcpp::List quintarel(const SEXP& x, const int& width, const arma::vec& weights,
                     const bool& center, const bool& scale, const bool& order,
                     const int& min_obs, const bool& complete_obs,
                     const bool& propagate_na, const bool& online) {
  const bool is_matrix = Rf_isMatrix(x);
  Rcpp::NumericMatrix data;
  if (is_matrix) {
    data = Rcpp::NumericMatrix(as_numeric(x));
  } else {
    check_length(x, "x");
    const Rcpp::NumericVector v = as_numeric(x);
    data = Rcpp::NumericMatrix(static_cast<int>(v.size()), 1, v.begin());
  }
  const int n_rows = data.nrow(), n_cols = data.ncol();
  if (n_cols == 0) Rcpp::stop("'x' must have at least one column");

  // The covariance cube becomes the eigenvector array: each window is
  // decomposed where its matrix lies, so the call holds one cube, not two.
  bool ran_online = false;
  Rcpp::NumericVector vectors = roll_cov_z(
      data, width, weights, center, scale, min_obs, complete_obs,
      propagate_na, online, &ran_online);
  arma::cube cube = cube_view(vectors, n_cols, n_cols, n_rows);

  Rcpp::NumericMatrix values(Rcpp::no_init(n_rows, n_cols));
  arma::mat values_view(values.begin(), n_rows, n_cols, false, true);

  // Online matrices of neighbouring windows differ by the decay and a change
  // of rank two, which the eigen stage follows instead of starting afresh;
  // correlation matrices do not (each window has its own scaling).
  const bool updates = ran_online && !scale;
  EigenBlocks blocks(cube, values_view, n_rows, n_cols, updates,
                     updates ? decay_of(weights) : 1.0);
  parallel_for(eigen_blocks(n_rows),
               [&](std::size_t b, std::size_t e) { blocks(b, e); });

  if (order) {
    RollOrderSlices ordering(n_rows, n_cols, values_view, cube);
    ordering(0, n_rows);
  }

  const Rcpp::List dimnames = dimnames_list(x);
  if (is_matrix) {
    xts_attr(values, Rcpp::RObject(x), dimnames_eigen(n_cols));
  } else {
    xts_attr(values, Rcpp::RObject(x), dimnames);
  }
  cube_attr(vectors, n_cols, n_cols, n_rows, dimnames, Rcpp::List());

  return Rcpp::List::create(Rcpp::Named("values") = values,
                            Rcpp::Named("vectors") = vectors);
}

}  // namespace quintarel
