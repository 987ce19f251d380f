// The router: which engine (eigen/solvers/engines.h) computes each window's
// eigen decomposition. Every choice between engines is made here, and the
// per-window state those choices need lives here; the engines only compute.
//
// Routing table (the costs and their constants are in engine.cpp):
//
// quintarel() with every component, or n_comps >= the order n:
//   decomposes a window directly, not from the one before, every window
//     when the matrices of neighbouring windows do not follow by a scaling
//     and a change of rank two (correlations, offline moments, windows at a
//     step), at order 1, at each block's first window, and wherever an
//     update fails its safeguard: by full_direct (the package's reduction
//     and back-transformation around LAPACK's tridiagonal divide and
//     conquer) from order 2, by LAPACK's dsyevd (lapack_full) at order 1,
//     above order 128 when R's BLAS is a tuned one (OpenBLAS, FlexiBLAS,
//     BLIS, MKL) and wherever full_direct fails;
//   calls Jacobi sweeps from the previous eigenvectors (jacobi) for
//     2 <= n <= 6 (small_jacobi_max);
//   calls two rank-one updates (rank_one) for n >= 7.
//
// quintarel(n_comps = k), k < n, and roll_pcr's decompositions:
//   calls the Gram side (wide) when the window has fewer rows than columns,
//     the covariance side would compute the same matrix from the same rows
//     in every pair (covariances, complete rows, finite values, positive
//     weights) and wide_pays(); its Gram problem of order width is routed
//     as below between krylov and leading_direct, never the full chain;
//   calls the full decomposition above and keeps its k largest pairs when
//     n < 20 (n < 40 where the windows follow by rank-two changes), when
//     the least block (k wanted and max(2, k / 2) guard vectors) is more
//     than half the order, or when leading_direct for that block costs more
//     than 0.8 of a full window (with updates: k = 10 below order 54);
//   otherwise, per window:
//     calls leading_direct (the package's tridiagonal reduction, bisection
//       and inverse iteration for the wanted pairs alone) at a block's first
//       window, after a window that was not computed, where the previous
//       windows predict more products than a direct solution of the block
//       costs (and for the 4, 8, ... 64 windows after such a prediction or
//       a failed iteration), and wherever krylov fails;
//     calls krylov (block Lanczos from the previous window's vectors) with a
//       budget of products worth one direct solution, elsewhere;
//     moves the rest of the block to the full decomposition once, where it
//       can update, the average cost of the last eight windows exceeds a
//       rank-one window.
//
// krylov earns its place against leading_direct alone (bench/log-2027-01.md,
// "Krylov on and off") where a gap stands after the k-th value: on wide
// windows (the Gram side) at k = 1 on factor, market, sector and
// equity-like data and at k = 3 on all of them but the market alone, and at
// k = 1 on a few strong factors at p = 100. On noise and at k = 10 it is
// tried rarely and costs nothing.
//
// Every choice depends on the matrices and the sizes alone, never on a clock
// or a thread, so results do not depend on the number of threads.
#ifndef QUINTAREL_EIGEN_ENGINE_H
#define QUINTAREL_EIGEN_ENGINE_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>
#include "eigen/solvers/engines.h"
#include "eigen/solvers/leading_direct.h"
#include "eigen/solvers/leading_krylov.h"
#include "moments/window.h"

namespace quintarel {

class WindowChain;

// Adds one window computed by `e` to the calling thread's own count; any
// thread.
void count_engine(Engine e);

// The windows each engine computed since the last reset, summed over the
// threads, in the order of Engine; resets when `reset`. R's thread, outside
// a stage.
void engine_counts(long* out, bool reset);

// The engine of a full decomposition of order n that follows from the
// previous window's (`updates`: the matrices follow by a change of rank
// two): lapack_full (none follows), jacobi or rank_one.
Engine full_engine_for(int n, bool updates);

// The engine of a full decomposition of order n that does not follow from
// the previous window's: full_direct or lapack_full. LAPACK's dsyevd stands
// behind full_direct wherever that fails.
Engine direct_engine_for(int n);

// The fewest guard vectors beside the k wanted ones in the leading engine's
// block, and the largest block it may take for k pairs of order n.
int leading_guards(int k);
int leading_block_max(int n, int k);

// The block for k pairs from a window's m leading values (largest first):
// the size between k + leading_guards(k) and bmax (and m - 1) whose
// predicted products are fewest, which reaches past a cluster of values
// around the k-th to the first large relative gap below it.
int leading_block(const double* theta, int m, int k, int bmax);

// The k leading pairs of order n: true when krylov or leading_direct is
// expected to cost less than the full decomposition of the same windows.
bool leading_pays(int n, int k, bool updates);

// The k leading pairs of windows of `width` rows and p columns: true when
// the Gram side (order width) is expected to cost less than the covariance
// side (order p).
bool wide_pays(int width, int p, int k);

// How quintarel() computes the windows of `data`.
enum class EigenPath {
  full,     // every pair (EigenBlocks), also for n_comps >= the columns
  leading,  // the k leading pairs of each covariance (LeadingBlocks)
  wide      // the k leading pairs from each window's Gram matrix
};
EigenPath eigen_path(const Columns& data, const WindowSpec& window,
                     int n_comps);

// The per-window choice between krylov and leading_direct, from what the
// previous windows of the chain showed.
class LeadingRoute {
 public:
  LeadingRoute(int n, int k, int b);

  // The block changes to b vectors.
  void block(int b);

  // Products (columns of C times a vector) krylov may spend on the next
  // window, or 0: leading_direct at once. `follows`: the window right before
  // was computed, so its vectors start the iteration.
  long budget(bool follows);

  // The windows, from the next one on, that budget() already sends to
  // leading_direct whatever they hold (the backoff under way); 0 where the
  // next window's engine still depends on it.
  int certain_direct() const { return started ? wait : 0; }

  // krylov succeeded (with `columns` products) or gave up.
  void krylov_done(bool ok, long columns);

  // A window's leading values (largest first, m of them), by krylov or by
  // leading_direct (`directly`): with more than b of them they predict the
  // next window's convergence; b or fewer (the k wanted alone, while the
  // backoff lasts) only count the window's cost.
  void spectrum(const double* theta, int m, bool directly);

  // Whether the full chain would have cost less than the recent windows
  // did; only where it can update (`updates`).
  bool full_cheaper(bool updates) const;

 private:
  void add_cost(double c);

  const int n, k;
  int b;                      // the block: wanted and guard vectors
  double direct_columns;      // leading_direct for b pairs, in product columns
  double expected = 0;        // columns the next window should need
  bool measured = false;      // expected comes from this window's iteration
  bool started = false;       // the chain's first window is done
  int wait = 0;               // windows left to send straight on
  int backoff = 4;            // the next wait after an unprofitable window
  double cost = 0;            // recent windows' cost, multiply-adds
  long windows = 0;           // windows whose cost was counted
};

// leading_direct's answer for one window, computed ahead of its chain on any
// thread: it depends on the matrix and the number of pairs alone, so the
// chain takes it in place of its own wherever it asks for that many pairs.
struct DirectAhead {
  DirectAhead(int n, int most) : direct(n, most) {}
  LeadingDirect direct;
  int pairs = 0;    // the pairs computed; 0: none
  bool ok = false;  // direct.compute succeeded
};

// The k largest eigenpairs of each window of a chain, by krylov or
// leading_direct as LeadingRoute decides. The block of krylov is chosen at
// leading_direct windows from the values just beyond it (leading_block).
// Between inertia counts krylov's own Frobenius bound stands for the check
// of missed eigenvalues, and the Krylov space grown from the previous
// window's wanted and guard vectors stands for the rest: its largest Ritz
// values are the first to converge, and an eigenvalue rising past theta_k
// arrives through the guards. One object per thread.
class LeadingRouter {
 public:
  LeadingRouter(int n, int k);

  // c: full symmetric n x n matrix (column-major, not modified). follows:
  // c is the window right after the previous call's. `ahead` (or null):
  // leading_direct's answer for c, used if the window goes to it and asks
  // for as many pairs. Returns false only if leading_direct failed (a
  // non-finite element).
  bool next(const double* c, bool follows, const DirectAhead* ahead = nullptr);

  // The windows, from the next one on, that go to leading_direct whatever
  // they hold, provided each follows the one before; and the pairs the j-th
  // of them (from 0) asks for: the k wanted alone where the window after it
  // goes there too, the block and one more otherwise.
  int certain_direct() const { return ready ? route.certain_direct() : 0; }
  int direct_pairs(int j) const {
    if (!ready) return std::min(n, bmax + 1);
    return j + 1 < route.certain_direct() ? k : std::min(n, b + 1);
  }

  const double* values() const { return answer_values; }    // k, largest first
  const double* vectors() const { return answer_vectors; }  // n x k, unit

  // The engine that computed the last window.
  Engine last() const { return last_engine; }

  // Whether the full chain would have been cheaper on the recent windows.
  bool full_cheaper(bool updates) const { return route.full_cheaper(updates); }

  // Windows to each engine go to the engine counts (engine_counts); a caller
  // that counts them as its own turns this off.
  bool counted = true;

  // Residual bound of every returned pair, relative to theta_1.
  double tolerance() const { return krylov.tolerance; }

  long n_direct = 0;  // windows leading_direct computed
  LeadingKrylov krylov;

 private:
  bool direct(const double* c, int m, const DirectAhead* ahead);

  const int n, k;     // order, wanted pairs
  const int bmax;     // the largest block
  int b;              // block size (k + guards) of the current windows
  bool ready = false;
  LeadingRoute route;
  Engine last_engine = Engine::leading_direct;
  const double* answer_values = nullptr;
  const double* answer_vectors = nullptr;
  LeadingDirect solver;  // the windows krylov does not compute
  std::vector<double> direct_values;   // leading_direct's last answer
  std::vector<double> direct_vectors;  // n x its pairs
};

// The running decomposition of one block of windows when only the k leading
// pairs are kept (quintarel with n_comps, and the regression): LeadingRouter
// or the full chain (WindowChain), as the table above decides. Used by one
// thread at a time.
//
// A window is derived from the one before only when that one was decomposed
// and had at least as many usable rows (`rows`; callers whose windows all
// count alike pass 0); otherwise the block starts again with every choice in
// its initial state. In the regression, whether the window before was
// computed is then never a matter of min_obs: any min_obs that admits a
// window also admits a predecessor of at least as many rows, so a window's
// result does not depend on min_obs. The price is a new start wherever the
// row count rises.
class BlockRouter {
 public:
  // n: order; k: leading pairs kept (k <= n); `updates`: neighbouring
  // windows' matrices are related by `decay` and a change of rank two.
  BlockRouter(int n, int k, bool updates, double decay);
  ~BlockRouter();

  // Decomposes c (full symmetric n x n, column-major; not modified). Returns
  // false when no decomposition exists. `ahead` (or null) as for
  // LeadingRouter::next; `unit` as for WindowChain::next.
  bool next(const double* c, double rows, const DirectAhead* ahead = nullptr,
            double unit = 0);

  // The windows, from the next one on, that go to leading_direct whatever
  // they hold, provided none is skipped and the engine stays; and the pairs
  // the j-th of them (from 0) asks for. A prediction only: a DirectAhead
  // made from it is used where it matches and ignored elsewhere.
  int certain_direct() const {
    return leading && !switch_pending && follows ? leading->certain_direct()
                                                 : 0;
  }
  int direct_pairs(int j) const { return leading ? leading->direct_pairs(j) : 0; }

  // The block's next window is not decomposed (NA): the one after it must
  // not be derived across the gap.
  void skip() { follows = false; }

  // The block's previous window was decomposed.
  bool previous_done() const { return follows; }

  // Component t of the last window, t = 0 the largest, t < k. Inline:
  // the regression reads them in its innermost loops.
  double value(int t) const { return values_[descending ? t : n - 1 - t]; }
  const double* vector(int t) const {
    return vectors_ + static_cast<std::size_t>(descending ? t : n - 1 - t) * n;
  }

  // Workspaces of the windows solved ahead for this block (LeadingBlocks),
  // kept across hand-overs so that each is allocated once per block.
  std::vector<std::unique_ptr<DirectAhead>> ahead;

 private:
  // The engine for a block's first window, in its initial state.
  void start();

  const int n, k;
  const bool updates;
  const double decay;
  std::unique_ptr<LeadingRouter> leading;  // while the leading engines pay
  std::unique_ptr<WindowChain> full;       // otherwise
  bool switch_pending = false;  // leading answered last; full from the next
  bool started = false;         // a window was computed since construction
  bool follows = false;    // the block's previous window was decomposed
  double rows_before = 0;  // and had this many usable rows
  // The last window's pairs, where the engine that computed them keeps
  // them: largest first (leading) or ascending (the full chain).
  const double* values_ = nullptr;
  const double* vectors_ = nullptr;
  bool descending = true;
};

}  // namespace quintarel

#endif
