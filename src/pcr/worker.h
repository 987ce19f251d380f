// The per-window regression on leading principal components.
#ifndef QUINTAREL_PCR_WORKER_H
#define QUINTAREL_PCR_WORKER_H

#include <RcppArmadillo.h>
#include "pcr/product.h"

namespace quintarel {

// For window i: regresses the response (last column) on the scores of the
// components `comps` of the explanatory block and maps the result back to
// coefficients of the explanatory columns, with an intercept. Row i of coef
// and element i of rsq are always written, with values or NA.
//
// The inputs are held by reference, not copied: the core keeps them alive and
// untouched until the parallel stage returns, and every thread only reads them
// (slices through their memory, never through Armadillo's lazily built slice
// views), so sharing them costs no lock and saves a copy of the largest
// buffer of the call.
class RollPcrInterceptTRUE {
 public:
  const arma::cube& cross_prod;     // n_cols_xy^2 per window, centred, undivided
  const int n_cols_xy;              // explanatory columns plus the response
  const arma::uvec cols_x;          // 0 .. n - 1
  const arma::uvec comps;           // components to use, numbered from 1
  const arma::vec& n_obs;           // observations per window
  const arma::mat& mean;            // weighted means per window and column
  const arma::cube& eigen_vectors;  // of the explanatory block, largest first
  arma::mat& coef;                  // a row per window, intercept first
  arma::vec& rsq;                   // an element per window
  // A V by ordered_product instead of BLAS (decided on R's thread, once).
  const bool own_product;

  RollPcrInterceptTRUE(const arma::cube& cross_prod, const int n_cols_xy, const arma::uvec cols_x,
                       const arma::uvec comps, const arma::vec& n_obs,
                       const arma::mat& mean, const arma::cube& eigen_vectors,
                       arma::mat& coef, arma::vec& rsq)
      : cross_prod(cross_prod), n_cols_xy(n_cols_xy),
        cols_x(cols_x), comps(comps), n_obs(n_obs), mean(mean),
        eigen_vectors(eigen_vectors), coef(coef), rsq(rsq),
        own_product(n_cols_xy > 5 && ordered_product_matches_blas()) {}

  void operator()(std::size_t begin, std::size_t end);
};

}  // namespace quintarel

#endif
