// The k largest eigenpairs of each window of a run, by a block Krylov method
// started from the previous window's vectors, or directly where the router
// (eigen/engine.h) expects that to be cheaper.
#ifndef QUINTAREL_EIGEN_LEADING_H
#define QUINTAREL_EIGEN_LEADING_H

#include <algorithm>
#include <cstddef>
#include <vector>
#include "eigen/engine.h"
#include "eigen/solvers/leading_direct.h"

namespace quintarel {

// The direct solver's answer for one window, computed ahead of its chain on
// any thread: it depends on the matrix and the number of pairs alone, so the
// chain takes it in place of its own wherever it asks for that many pairs.
struct DirectAhead {
  DirectAhead(int n, int most) : top(n, most) {}
  TopEigen top;
  int pairs = 0;    // the pairs computed; 0: none
  bool ok = false;  // top.compute succeeded
};

// Block Lanczos with full reorthogonalisation and thick restart, written as
// Rayleigh-Ritz on a growing orthonormal basis V with W = C V kept beside it:
// the basis starts from the previous window's k wanted and guard vectors,
// and each step appends the directions the residuals C x - theta x of the
// pairs not yet converged span. Without restarts that basis spans the block
// Krylov space of the start, so the k-th pair converges like
// exp(-2 m sqrt(gamma)), gamma the gap after the block relative to the
// spread below it (m steps), not like the ratio of neighbouring
// eigenvalues. The block's size is the router's (leading_block), chosen at
// LAPACK windows so that it reaches past a cluster of values around the
// k-th. When the basis is full, it restarts from its best Ritz vectors
// (thick restart), so nothing converged is recomputed.
//
// A window's answer is accepted when
//   - every one of the k pairs has ||C x - theta x|| <= tolerance * theta_1
//     (the residual of the returned vector, recomputed from C x), within the
//     product budget the router allows;
//   - C has no eigenvalue above theta_k other than those found: the part of
//     C outside the k vectors has a Frobenius norm below theta_k (cheap,
//     conclusive on well separated spectra), and, where that cannot tell,
//     every 32nd window of the chain the inertia of C - sigma I (dsytrf,
//     sigma between theta_k and theta_{k+1}) counts exactly k eigenvalues
//     above sigma. Between those checks the Krylov space grown from the
//     previous window's wanted and guard vectors stands for the check: its
//     largest Ritz values are the first to converge, and an eigenvalue
//     rising past theta_k arrives through the guards.
// Otherwise, and at the start of a chain, the leading pairs are computed
// directly (TopEigen: tridiagonal reduction, bisection, inverse iteration).
//
// Where two kept eigenvalues agree to rounding, the vectors returned for
// them are one orthonormal basis of their joint space, as any other would be.
//
// Holds its workspace; one object per thread.
class LeadingEigen {
 public:
  LeadingEigen(int n, int k);

  // c: full symmetric n x n matrix (column-major, not modified). follows:
  // c is the window right after the previous call's. `ahead` (or null): the
  // direct solver's answer for c, used if the window goes to the direct
  // solver and asks for as many pairs. Returns false only if the direct
  // solver failed (a non-finite element).
  bool next(const double* c, bool follows, const DirectAhead* ahead = nullptr);

  // The windows, from the next one on, that go to the direct solver whatever
  // they hold, provided each follows the one before; and the pairs the j-th
  // of them (from 0) asks for: the k wanted alone where the window after it
  // goes to the direct solver too, the block and one more otherwise.
  int certain_direct() const { return ready ? route.certain_direct() : 0; }
  int direct_pairs(int j) const {
    if (!ready) return std::min(n, bmax + 1);
    return j + 1 < route.certain_direct() ? k : std::min(n, b + 1);
  }

  const double* values() const { return theta.data(); }  // k, largest first
  const double* vectors() const { return x.data(); }     // n x k, unit

  // The engine that computed the last window.
  Engine last() const { return last_engine; }

  // Whether the full chain would have been cheaper on the recent windows.
  bool full_cheaper(bool updates) const { return route.full_cheaper(updates); }

  long n_direct = 0, n_iterations = 0, n_inertia = 0, n_products = 0;

  // Windows go to the engine counts (engine_counts); a caller that counts
  // them as its own turns this off.
  bool counted = true;

  // Residual bound of every returned pair, relative to theta_1.
  double tolerance = 2.5e-13;

 private:
  bool direct(const double* c, const DirectAhead* ahead);
  bool krylov(const double* c, long budget);
  bool no_larger_missed(const double* c, bool inertia);
  void product(const double* c, std::size_t from, std::size_t count);
  // Eigenpairs of the symmetric order x order matrix in hs (leading
  // dimension order, upper triangle), in place by dsyevd: values ascending
  // in evals, vectors in hs. The workspace is sized for the largest basis.
  bool small_eigen(std::size_t order);
  bool ritz(std::size_t cols, std::size_t want);
  std::size_t append(const double* c, const double* src, std::size_t cols,
                     std::size_t s, double drop, bool orthogonal);
  void set_block(int size);

  const int n, k;     // order, wanted pairs
  const int bmax;     // the largest block
  int b;              // block size (k + guards) of the current windows
  int dmax;           // largest basis before a thick restart, for b
  bool ready = false;
  int known = 0;      // leading values in theta from the last window
  long windows = 0;   // windows of this chain accepted from the iteration
  LeadingRoute route;
  Engine last_engine = Engine::tridiagonal;

  std::vector<double> x;      // n x dmax: Ritz vectors, largest value first
  std::vector<double> cx;     // n x dmax: C x
  std::vector<double> v, w;   // n x dmax: basis and C times it
  std::vector<double> h;      // dmax x dmax: V'CV
  std::vector<double> hs;     // dmax x dmax: copy for LAPACK
  std::vector<double> yv;     // dmax x dmax: eigenvectors of H, largest first
  std::vector<double> theta;  // dmax Ritz values, largest first
  std::vector<double> res;    // dmax residual norms
  std::vector<double> coef;   // dmax x dmax: projections when orthogonalising
  std::vector<double> a;      // n x n: C - sigma I for dsytrf; residuals
  std::vector<double> work;
  std::vector<int> iwork;
  std::vector<double> evals;  // dsyevd's values of H (ascending)
  std::vector<int> support;   // dsytrf's workspace query
  TopEigen top;               // the windows the iteration does not compute
};

}  // namespace quintarel

#endif
