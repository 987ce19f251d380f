// Eigen decompositions of a run of consecutive windows, each from the one
// before: the matrices of neighbouring windows of equal or exponential
// weights differ by a scaling and a change of rank two.
#ifndef QUINTAREL_EIGEN_CHAIN_H
#define QUINTAREL_EIGEN_CHAIN_H

#include <cstddef>
#include <vector>
#include "eigen/solvers/engines.h"
#include "eigen/solvers/full_direct.h"
#include "eigen/solvers/jacobi.h"
#include "eigen/solvers/rank_one.h"
#include "eigen/solvers/lapack.h"

namespace quintarel {

// Follows the decomposition from window to window. The first window of a
// chain, and every window where a safeguard trips, is decomposed directly
// (by the engine direct_engine_for() names, LAPACK's dsyevd behind it); the
// others are derived from the window before. Results of a chain depend
// only on its matrices, never on the thread that runs it.
//
// The change between windows is taken from the matrices themselves:
// E = C_new - s C_old must be of rank two (one row entered, one left, the
// older rows' weights scaled by `decay`). A covariance is its co-moment
// times a factor of the window's weights (its unit), which weights per row,
// missing rows and a filling window change from window to window: where
// both windows' units are known, s = decay * unit_new / unit_old, else
// s = decay. Its range is found from E times
// two fixed vectors and checked: if E differs from its rank-two part by more
// than rounding (missing values, a window still filling, a correlation
// matrix), the window is decomposed directly instead.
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
  // `method`: lapack_full, jacobi or rank_one, as the router chooses
  // (full_engine_for).
  WindowChain(int n, double decay, Engine method);

  // Decomposes c (full symmetric n x n, column-major; not modified), from
  // the previous window when `follows` is true and the previous call
  // succeeded. `unit`: the factor c is its window's co-moments times, or 0
  // when not known. Returns false when no decomposition exists (LAPACK
  // failed) or the stage stops.
  bool next(const double* c, bool follows, double unit = 0);

  const double* values() const { return out.data(); }  // ascending
  const double* vectors() const { return v.data(); }  // columns, unit

  // The engine that computed the last window: `method`, or the direct
  // engine (full_direct or lapack_full) where it started afresh.
  Engine last() const { return last_engine; }

  // Counts, for benchmarks and tests of the engine (n_lapack: windows
  // decomposed directly, by either direct engine).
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
  const Engine method;
  const Engine direct_engine;  // of the windows that start afresh
  Engine last_engine = Engine::lapack_full;
  bool ready = false;        // d, v and previous belong to the last window
  int since_clean = 0;       // windows updated since the last clean-up
  double drift = 0;          // sum of the rank-two residuals since then
  double previous_norm = 0;  // ||C_old||_F, kept by rank-one chains
  double unit = 0;           // the last window's unit, 0 if not known
  double step_scale = 1;     // s of the window being updated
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
  FullDirect direct;  // of order n where direct_engine is full_direct, else 0
  SymEigen lapack;
  RankOneUpdate rank_one;
  JacobiSweeps jacobi;
};

}  // namespace quintarel

#endif
