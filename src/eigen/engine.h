// Which engine computes each window's eigen decomposition. Every choice of
// the package between LAPACK, warm-started Jacobi, rank-one updates, the
// leading-k Krylov method, the direct solver of the leading pairs and the
// Gram side of wide windows is made here; the engines themselves only compute.
// The reasons and thresholds are in engine.cpp.
#ifndef QUINTAREL_EIGEN_ENGINE_H
#define QUINTAREL_EIGEN_ENGINE_H

#include <cstddef>

namespace quintarel {

// How a full decomposition follows from the previous window's.
enum class ChainMethod {
  lapack,    // from scratch every window (dsyevd)
  jacobi,    // Jacobi sweeps started from the previous eigenvectors
  rank_one   // two secular-equation updates, periodic Jacobi clean-up
};

// The full decomposition's method for windows of order n whose matrices
// follow each other by a change of rank two (`updates`), else LAPACK.
ChainMethod chain_method_for(int n, bool updates);

// The engines that compute a window, counted as they do (see
// engine_counts), so that a benchmark can show what the router chose.
enum class Engine {
  lapack_full,  // dsyevd of the whole window
  jacobi,       // warm-started Jacobi
  rank_one,     // rank-one updates of the whole decomposition
  krylov,       // block Lanczos for the leading pairs
  tridiagonal,  // the leading pairs directly (eigen/solvers/leading_direct.h)
  wide,         // the leading pairs of a wide window from its Gram matrix
  count
};

// Adds one window computed by `e`; any thread.
void count_engine(Engine e);

// The windows each engine computed since the last reset, in the order of
// Engine; resets when `reset`.
void engine_counts(long* out, bool reset);

// The fewest guard vectors beside the k wanted ones in the leading engine's
// block, and the largest block it may take for k pairs of order n.
int leading_guards(int k);
int leading_block_max(int n, int k);

// The block for k pairs from a window's m leading values (largest first):
// the size between k + leading_guards(k) and bmax (and m - 1) whose
// predicted products are fewest, which reaches past a cluster of values
// around the k-th to the first large relative gap below it.
int leading_block(const double* theta, int m, int k, int bmax);

// The k leading pairs of order n: true when the leading engine (Krylov or
// the direct solver of those pairs) is expected to cost less than the package's full
// decomposition of the same windows, of which the k largest are then kept.
bool leading_pays(int n, int k, bool updates);

// The k leading pairs of windows of `width` rows and p columns: true when
// the Gram side (eigen/wide.h, order width) is expected to cost less than
// the covariance side (order p).
bool wide_pays(int width, int p, int k);

// The per-window choice of the leading engine between its Krylov iteration
// and the direct solver, from what the previous windows of the chain showed.
class LeadingRoute {
 public:
  LeadingRoute(int n, int k, int b);

  // The block changes to b vectors.
  void block(int b);

  // Products (columns of C times a vector) the Krylov iteration may spend on
  // the next window, or 0: take the direct solver at once. `follows`: the window right
  // before was computed, so its vectors start the iteration.
  long budget(bool follows);

  // The windows, from the next one on, that budget() already sends to the
  // direct solver whatever they hold (the backoff under way); 0 where the
  // next window's engine still depends on it.
  int certain_direct() const { return started ? wait : 0; }

  // The Krylov iteration of the window succeeded (with `columns` products)
  // or gave up.
  void krylov_done(bool ok, long columns);

  // A window's leading values (largest first, m of them), by the Krylov
  // iteration or by the direct solver (`directly`): with more than b of
  // them they predict the next window's convergence; b or fewer (the k
  // wanted alone, while the backoff lasts) only count the window's cost.
  void spectrum(const double* theta, int m, bool directly);

  // Whether the full chain would have cost less than the recent windows
  // did; only where it can update (`updates`).
  bool full_cheaper(bool updates) const;

 private:
  void add_cost(double c);

  const int n, k;
  int b;                      // the block: wanted and guard vectors
  double direct_columns;      // the direct solver for b pairs, in product columns
  double expected = 0;        // columns the next window should need
  bool measured = false;      // expected comes from this window's iteration
  bool started = false;       // the chain's first window is done
  int wait = 0;               // windows left to send straight on
  int backoff = 4;            // the next wait after an unprofitable window
  double cost = 0;            // recent windows' cost, multiply-adds
  long windows = 0;           // windows whose cost was counted
};

}  // namespace quintarel

#endif
