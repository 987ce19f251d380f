#include <cmath>
#include "eigen/order.h"
#include "eigen/quintarel.h"
#include "eigen/slices.h"
#include "host/pages.h"
#include "host/parallel.h"
#include "moments/driver.h"

namespace quintarel {

namespace {

arma::mat matrix_view(Rcpp::NumericMatrix& m) {
  return arma::mat(m.begin(), m.nrow(), m.ncol(), false, true);
}

// The covariance cube becomes the eigenvector cube: each block of windows is
// decomposed where its matrices lie, right after the moments driver wrote
// them (and while they are still in cache), so the call holds one cube.
class EigenStage : public MomentsSink {
 public:
  EigenStage(EigenResult& result, std::size_t n_rows, std::size_t n_cols)
      : cube(result.vectors.begin(), n_cols, n_cols, n_rows, false, true),
        values(matrix_view(result.values)),
        center(view_or_empty(result.center)),
        scale(view_or_empty(result.scale)),
        n_cols(n_cols) {}

  arma::cube matrices(std::size_t r0, std::size_t r1) {
    return arma::cube(cube.slice_memptr(r0), n_cols, n_cols, r1 - r0, false,
                      true);
  }

  void consume(const MomentsBlock& block) {
    const std::size_t m = block.r1 - block.r0;
    QuintarelSlices slices(block.matrices, n_cols, values, block.r0,
                           block.matrices);
    parallel_for(m, [&](std::size_t b, std::size_t e) { slices(b, e); });
    for (std::size_t j = 0; j < n_cols; ++j)
      for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = block.r0 + k;
        const bool na = std::isnan(values(i, 0));
        if (center.n_elem) center(i, j) = na ? NA_REAL : block.means(k, j);
        if (scale.n_elem)
          scale(i, j) = na ? NA_REAL : std::sqrt(block.variances(k, j));
      }
  }

 private:
  static arma::mat view_or_empty(Rcpp::RObject& m) {
    if (m.isNULL()) return arma::mat();
    Rcpp::NumericMatrix v(static_cast<SEXP>(m));
    return matrix_view(v);
  }

  arma::cube cube;  // the result's vectors, n_cols x n_cols x n_rows
  arma::mat values, center, scale;
  const std::size_t n_cols;
};

}  // namespace

EigenResult quintarel(const Columns& data, const WindowSpec& spec,
                      bool order) {
  const std::size_t n = data.n_rows(), p = data.n_cols();
  EigenResult result;
  // Every element of the results is written by exactly one window, so they
  // need no fill.
  result.vectors = Rcpp::NumericVector(
      Rcpp::no_init(static_cast<R_xlen_t>(p * p * n)));
  advise_huge_pages(result.vectors.begin(), sizeof(double) * p * p * n);
  result.values = Rcpp::NumericMatrix(Rcpp::no_init(n, p));
  if (spec.center) result.center = Rcpp::NumericMatrix(Rcpp::no_init(n, p));
  if (spec.scale) result.scale = Rcpp::NumericMatrix(Rcpp::no_init(n, p));

  EigenStage stage(result, n, p);
  const MomentsJob job = {MomentsKind::covariances, spec.center, spec.scale,
                          0};
  roll_moments(data, spec, job, stage);

  if (order) {
    arma::mat values = matrix_view(result.values);
    arma::cube vectors(result.vectors.begin(), p, p, n, false, true);
    order_windows(values, vectors);
  }
  return result;
}

}  // namespace quintarel
