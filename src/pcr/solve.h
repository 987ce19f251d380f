// The square solve of the per-window regression: the same LAPACK calls, in
// the same order, that arma::solve(g, A, b, solve_opts::no_approx) makes for
// a dense matrix, so the solutions are bit for bit the same, with a cheaper
// way to reach the same verdict on singularity (see solve.cpp).
#ifndef QUINTAREL_PCR_SOLVE_H
#define QUINTAREL_PCR_SOLVE_H

#include <RcppArmadillo.h>
#include <vector>

namespace quintarel {

// Scratch space of one thread, sized once per range of windows.
struct SolveWorkspace {
  std::vector<int> ipiv, iwork;
  std::vector<double> work, bound;
  explicit SolveWorkspace(arma::uword n)
      : ipiv(n + 2), iwork(n), work(4 * n), bound(n) {}
};

// Solves a g = b. `a` is overwritten (by its LU factors, on the dense path).
// Returns false where arma::solve with no_approx would: a failed
// factorisation, or a reciprocal condition estimate below the double epsilon
// or NaN.
bool solve_square(arma::mat& a, const arma::vec& b, arma::vec& g,
                  SolveWorkspace& ws);

}  // namespace quintarel

#endif
