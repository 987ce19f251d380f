// Eigen decompositions of a run of consecutive windows, each from the one
// before: the matrices of neighbouring windows of equal or exponential
// weights differ by a scaling and a change of rank two.
#ifndef QUINTAREL_EIGEN_CHAIN_H
#define QUINTAREL_EIGEN_CHAIN_H

#include <cstddef>
#include <vector>
#include <memory>
#include "eigen/engine.h"
#include "eigen/solvers/jacobi.h"
#include "eigen/leading.h"
#include "eigen/solvers/rank_one.h"
#include "eigen/solvers/lapack.h"

namespace quintarel {

// Follows the decomposition from window to window. The first window of a
// chain, and every window where a safeguard trips, is decomposed by LAPACK;
// the others are derived from the window before. Results of a chain depend
// only on its matrices, never on the thread that runs it.
//
// The change between windows is taken from the matrices themselves:
// E = C_new - decay C_old must be of rank two (one row entered, one left,
// the older rows' weights scaled by `decay`). Its range is found from E times
// two fixed vectors and checked: if E differs from its rank-two part by more
// than rounding (missing values, a window still filling, a correlation
// matrix), the window is decomposed by LAPACK instead.
//
// Each window is scaled by a power of two (eigen/solvers/scaling.h) before
// any engine sees it, and the decomposition carried to the next window is
// kept in that scale: where the next window's scale differs, the carried
// values and matrix are rescaled by the ratio, exactly, so that no tolerance
// depends on the units of the data.
//
// Holds its workspace; one object per thread.
class WindowChain {
 public:
  WindowChain(int n, double decay, ChainMethod method);

  // Decomposes c (full symmetric n x n, column-major; not modified), from
  // the previous window when `follows` is true and the previous call
  // succeeded. Returns false when no decomposition exists (LAPACK failed).
  bool next(const double* c, bool follows);

  const double* values() const { return out.data(); }  // ascending
  const double* vectors() const { return v.data(); }  // columns, unit

  // Counts, for benchmarks and tests of the engine.
  long n_lapack = 0, n_updated = 0, n_cleanups = 0, n_rejected = 0;

  // Clean-up every this many updated windows (re-orthonormalised basis, one
  // Jacobi pass on V'CV), and at once when a rank-one term exceeds
  // big_change times the largest eigenvalue.
  int clean_every = 20;
  double big_change = 10;

 private:
  bool from_scratch(const double* c);
  bool by_jacobi(const double* c);
  bool by_rank_one(const double* c);
  bool clean_up(const double* c);
  void sort_ascending();

  const int n;
  const double decay;        // weight factor of the older rows per window
  const ChainMethod method;
  bool ready = false;        // d, v and previous belong to the last window
  int since_clean = 0;       // windows updated since the last clean-up
  double drift = 0;          // sum of the rank-two residuals since then
  double previous_norm = 0;  // ||C_old||_F
  int frame = 0;             // d, previous and drift are 2^-frame times the window's

  std::vector<double> d;         // eigenvalues, ascending, scaled
  std::vector<double> out;       // d in the window's own units
  std::vector<double> scaled;    // n x n: this window's matrix times 2^-frame
  std::vector<double> v;         // n x n eigenvectors
  std::vector<double> previous;  // n x n: the last window's matrix
  std::vector<double> e;         // n x n: C_new - decay C_old
  std::vector<double> b;         // n x n: V'CV
  std::vector<double> probe;     // 2 x n fixed vectors that find range(E)
  std::vector<double> q, w;      // n x 2: range basis and E times it
  std::vector<double> u;         // n: a rank-one direction
  std::vector<double> scratch;   // n x n
  std::vector<int> perm;
  SymEigen lapack;
  RankOneUpdate rank_one;
  JacobiSweeps jacobi;
};

// The running decomposition of one block of windows when only the k leading
// pairs are kept (quintarel with n_comps, and the regression): the leading
// engine (LeadingEigen) or the full chain (WindowChain), as the router
// decides. Used by one thread at a time.
//
// A window is derived from the one before only when that one was decomposed
// and had at least as many usable rows (`rows`; callers whose windows all
// count alike pass 0); otherwise the block starts again from LAPACK, with an
// engine in its initial state. In the regression, whether the window before
// was computed is then never a matter of min_obs: any min_obs that admits a
// window also admits a predecessor of at least as many rows, so a window's
// result does not depend on min_obs. The price is a LAPACK window wherever
// the row count rises.
class BlockChain {
 public:
  // n: order; k: leading pairs kept (k <= n); `updates`: neighbouring
  // windows' matrices are related by `decay` and a change of rank two.
  BlockChain(int n, int k, bool updates, double decay);

  // Decomposes c (full symmetric n x n, column-major; not modified). Returns
  // false when no decomposition exists. `ahead` (or null) as for
  // LeadingEigen::next.
  bool next(const double* c, double rows, const DirectAhead* ahead = nullptr);

  // The windows, from the next one on, that the leading engine will give to
  // its direct solver whatever they hold, provided none is skipped and the
  // engine stays; and the pairs the j-th of them (from 0) asks for. A
  // prediction only: a DirectAhead made from it is used where it matches
  // and ignored elsewhere.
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

  // Component t, t = 0 the largest, t < k.
  double value(int t) const {
    return leading ? leading->values()[t] : full->values()[n - 1 - t];
  }
  const double* vector(int t) const {
    return leading ? leading->vectors() + static_cast<std::size_t>(t) * n
                   : full->vectors() + static_cast<std::size_t>(n - 1 - t) * n;
  }

  // Workspaces of the windows solved ahead for this chain (LeadingBlocks),
  // kept across hand-overs so that each is allocated once per chain.
  std::vector<std::unique_ptr<DirectAhead>> ahead;

 private:
  // The engine the router chooses for a block's first window, in its
  // initial state.
  void start();

  const int n, k;
  const bool updates;
  const double decay;
  std::unique_ptr<LeadingEigen> leading;  // while the leading engine pays
  std::unique_ptr<WindowChain> full;      // otherwise
  bool switch_pending = false;  // leading answered last; full from the next
  bool started = false;         // a window was computed since construction
  bool follows = false;    // the block's previous window was decomposed
  double rows_before = 0;  // and had this many usable rows
};

}  // namespace quintarel

#endif
