// The product A V of the per-window regression. Armadillo hands products of
// order 5 and up to BLAS dgemm; the reference BLAS that R ships computes
// each element as 0 + a_i1 v_1j + a_i2 v_2j + ..., one rounded product and
// one rounded sum at a time, in that order, with a call overhead that
// dominates at small orders and a loop that does not reuse registers at
// larger ones (at order 100 it was a third of a regression's time). The
// kernel here forms every element in exactly that order, so it is used only
// where a probe shows it bit for bit equal to the linked dgemm; any other
// BLAS keeps Armadillo's product. The probe covers orders up to 64: a BLAS
// that kept the reference order there but changed it for larger orders
// would go unnoticed, which no BLAS we know of does.
#ifndef QUINTAREL_PCR_PRODUCT_H
#define QUINTAREL_PCR_PRODUCT_H

#include <RcppArmadillo.h>

namespace quintarel {

// out = a * v for square a and v of order n >= 1, in the reference dgemm's
// order of operations.
void ordered_product(const arma::mat& a, const arma::mat& v, arma::mat& out);

// Whether ordered_product gives the bits of the linked BLAS's dgemm on a set
// of probe matrices. Computed once per process; calls BLAS, so call it on
// R's thread before a parallel stage.
bool ordered_product_matches_blas();

}  // namespace quintarel

#endif
