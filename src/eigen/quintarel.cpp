#include <cmath>
#include "eigen/blocks.h"
#include "eigen/order.h"
#include "eigen/quintarel.h"
#include "host/pages.h"
#include "host/parallel.h"
#include "moments/driver.h"
#include "moments/moments.h"

namespace quintarel {

namespace {

arma::mat matrix_view(Rcpp::NumericMatrix& m) {
  return arma::mat(m.begin(), m.nrow(), m.ncol(), false, true);
}

// The covariance cube becomes the eigenvector cube: blocks of windows are
// decomposed where their matrices lie, so the call holds one cube.
//
// The decomposition runs in its own blocks of eigen_block windows, aligned to
// absolute window numbers, which the moments blocks need not match: a
// decomposition block waits until the moments of all its windows are written
// (in the result cube, so waiting costs no memory), and complete blocks are
// handed to the threads a few at a time so that both threads have work.
// Which blocks run together decides only the schedule, never a result.
class EigenStage : public MomentsSink {
 public:
  EigenStage(EigenResult& result, std::size_t n_rows, std::size_t n_cols,
             const WindowSpec& spec)
      : cube(result.vectors.begin(), n_cols, n_cols, n_rows, false, true),
        values(matrix_view(result.values)),
        center(view_or_empty(result.center)),
        scale(view_or_empty(result.scale)),
        n_rows(n_rows),
        n_cols(n_cols),
        // Online covariance matrices of neighbouring windows differ by the
        // decay and a change of rank two; correlation matrices do not, as
        // each window has its own scaling.
        blocks(cube, values, n_rows, n_cols,
               spec.online && spec.width >= 2 && !spec.scale,
               decay_of(spec.weights)) {}

  arma::cube matrices(std::size_t r0, std::size_t r1) {
    return arma::cube(cube.slice_memptr(r0), n_cols, n_cols, r1 - r0, false,
                      true);
  }

  void consume(const MomentsBlock& block) {
    // The block's means and deviations are kept now, while the driver holds
    // them; windows whose decomposition turns out NA get NA later.
    const std::size_t m = block.r1 - block.r0;
    for (std::size_t j = 0; j < n_cols; ++j)
      for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = block.r0 + k;
        if (center.n_elem) center(i, j) = block.means(k, j);
        if (scale.n_elem) scale(i, j) = std::sqrt(block.variances(k, j));
      }
    const std::size_t ready = block.r1 == n_rows
                                  ? eigen_blocks(n_rows)
                                  : block.r1 / eigen_block;
    if (ready - done < 4 && block.r1 < n_rows) return;
    const std::size_t first = done;
    parallel_for(ready - first, [&](std::size_t b, std::size_t e) {
      blocks(first + b, first + e);
    });
    const std::size_t i0 = first * eigen_block;
    const std::size_t i1 = std::min(n_rows, ready * eigen_block);
    for (std::size_t i = i0; i < i1; ++i)
      if (std::isnan(values(i, 0)))
        for (std::size_t j = 0; j < n_cols; ++j) {
          if (center.n_elem) center(i, j) = NA_REAL;
          if (scale.n_elem) scale(i, j) = NA_REAL;
        }
    done = ready;
  }

 private:
  static arma::mat view_or_empty(Rcpp::RObject& m) {
    if (m.isNULL()) return arma::mat();
    Rcpp::NumericMatrix v(static_cast<SEXP>(m));
    return matrix_view(v);
  }

  arma::cube cube;  // the result's vectors, n_cols x n_cols x n_rows
  arma::mat values, center, scale;
  const std::size_t n_rows, n_cols;
  EigenBlocks blocks;
  std::size_t done = 0;  // decomposition blocks finished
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

  EigenStage stage(result, n, p, spec);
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
