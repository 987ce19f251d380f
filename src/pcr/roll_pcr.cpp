#include "eigen/slices.h"
#include "host/parallel.h"
#include "moments/driver.h"
#include "pcr/roll_pcr.h"
#include "pcr/worker.h"

namespace quintarel {

namespace {

// The decomposition and the regression of each block of windows. A window's
// cross-products and eigenvectors are needed only until its regression is
// done, so they live in block buffers: holding them for every window would
// take 2 n_cols_x^2 doubles per row, far more than the data and the results.
class RegressionStage : public MomentsSink {
 public:
  RegressionStage(PcrResult& result, std::size_t n_block, std::size_t p_x,
                  int n_comps)
      : p_x(p_x),
        p_xy(p_x + 1),
        cross_prod(p_xy, p_xy, n_block),
        eigen_values(n_block, p_x),
        eigen_vectors(p_x, p_x, n_block),
        coef_block(n_block, p_xy),
        rsq_block(n_block),
        coef(result.coefficients.begin(), result.coefficients.nrow(), p_xy,
             false, true),
        rsq(result.r_squared.begin(), result.r_squared.nrow(), false, true),
        cols_x(arma::regspace<arma::uvec>(0, 1, p_x - 1)),
        comps(arma::regspace<arma::uvec>(1, 1, n_comps)) {}

  arma::cube matrices(std::size_t r0, std::size_t r1) {
    return arma::cube(cross_prod.memptr(), p_xy, p_xy, r1 - r0, false, true);
  }

  void consume(const MomentsBlock& block) {
    const std::size_t m = block.r1 - block.r0;
    QuintarelSlices slices(cross_prod, p_x, eigen_values, 0, eigen_vectors);
    RollPcrInterceptTRUE regression(cross_prod, p_xy, cols_x, comps,
                                    block.n_obs, block.means, eigen_vectors,
                                    coef_block, rsq_block);
    // A window's regression reads only its own decomposition, so each
    // thread takes its windows through both: one hand-over per block.
    parallel_for(m, [&](std::size_t b, std::size_t e) {
      slices(b, e);
      regression(b, e);
    });
    for (std::size_t j = 0; j < p_xy; ++j)
      std::copy(coef_block.colptr(j), coef_block.colptr(j) + m,
                coef.colptr(j) + block.r0);
    std::copy(rsq_block.begin(), rsq_block.begin() + m,
              rsq.begin() + block.r0);
  }

 private:
  const std::size_t p_x, p_xy;
  arma::cube cross_prod;     // of the block's windows, response last
  arma::mat eigen_values;    // of the explanatory block, a row per window
  arma::cube eigen_vectors;  // of the explanatory block, a slice per window
  arma::mat coef_block;
  arma::vec rsq_block;
  arma::mat coef;            // the result's coefficients
  arma::vec rsq;             // the result's R-squared
  const arma::uvec cols_x;   // 0 .. p_x - 1
  const arma::uvec comps;    // 1 .. n_comps
};

}  // namespace

PcrResult roll_pcr(const Columns& x, const double* y, const WindowSpec& spec,
                   int n_comps) {
  const std::size_t n = x.n_rows(), p_x = x.n_cols();
  // The explanatory columns and then the response, read where they lie.
  Columns data = x;
  data.add(y);

  PcrResult result;
  result.coefficients = Rcpp::NumericMatrix(Rcpp::no_init(n, p_x + 1));
  result.r_squared = Rcpp::NumericMatrix(Rcpp::no_init(n, 1));
  const std::size_t per_window = p_x * p_x + p_x + p_x + 2;
  // Nothing is allocated without rows: a wide input without rows must not
  // get n_cols^2 buffers.
  const std::size_t n_block = n == 0 ? 0 : windows_per_block(n, p_x + 1, per_window);
  RegressionStage stage(result, n_block, p_x, n_comps);
  const MomentsJob job = {MomentsKind::cross_products, true, false,
                          per_window};
  roll_moments(data, spec, job, stage);
  return result;
}

}  // namespace quintarel
