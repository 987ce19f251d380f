// The router's cost model: why each row of the table in engine.h says what
// it says.
//
// The engines (Engine in eigen/solvers/engines.h, counted as they run):
//   lapack_full   dsyevd of the whole window;
//   jacobi        Jacobi sweeps from the previous window's eigenvectors;
//   rank_one      two rank-one updates (secular equations) of the previous
//                 window's decomposition;
//   krylov        block Lanczos for the k leading pairs, from the previous
//                 window's vectors (LeadingKrylov);
//   leading_direct
//                 the k leading pairs directly: the package's own
//                 tridiagonal reduction, bisection and inverse iteration for
//                 those pairs alone, and the reflectors applied to them
//                 (LeadingDirect);
//   wide          the k leading pairs of a window with fewer rows than
//                 columns, from its Gram matrix (eigen/wide.h), itself
//                 solved by krylov or leading_direct;
//   full_direct   every pair directly: the package's tridiagonal reduction
//                 and back-transformation around LAPACK's divide and
//                 conquer for the tridiagonal matrix (FullDirect).
//
// Costs are counted in multiply-adds of the package's own product kernel
// (dense::multiply); the other routines are converted by the factors below,
// measured with the reference BLAS the package is tested on
// (bench/log-2027-01.md, "Router constants"). Every choice depends on the
// matrices and the sizes alone, never on a clock or a thread, so results do
// not depend on the number of threads.
//
// Full decompositions (every pair), by order n of the window, of a window
// that does not follow from the one before (a chain's first window, a
// failed safeguard, windows at a step, correlations, offline moments):
//   n = 1            dsyevd;
//   n >= 2           full_direct: 0.65 to 0.9 of the fastest of dsyev,
//                    dsyevd and dsyevr at n = 2 to 30 (dstedc is dsteqr
//                    below order 26; the reduction and the back-
//                    transformation are what it saves), about 0.6 at 50,
//                    0.53 at 100, 0.4 at 300 and 0.3 at 600 to 1000
//                    (bench/log-2027-01.md, "The full direct solver");
//                    dsyevd where it fails, and above order 128 with a
//                    tuned BLAS, whose dsyevd is faster there.
// Windows that follow from the one before:
//   n = 1            LAPACK (nothing to follow);
//   2 <= n <= 6      Jacobi sweeps from the previous eigenvectors, a kernel
//                    per order (eigen/solvers/small_jacobi.h): two to four
//                    sweeps; at 6 columns a call takes 0.7 of its time with
//                    the rank-one updates (bench/log-2027-01.md, "the small
//                    orders");
//   n >= 7           two rank-one updates (secular equations) per window,
//                    about 2 n^3 for the two V U products and a Jacobi
//                    clean-up every 20 windows;
//   matrices that do not follow by a change of rank two (correlations,
//   offline moments): a direct decomposition, as above, every window.
//
// The k leading pairs (n_comps = k):
//   - below order 20 (40 where the windows follow by rank-two changes and
//     the full chain updates), or where the least block of k wanted and g guard
//     vectors (g = max(2, k / 2)) is more than half the order, the full
//     chain above and its k largest pairs: the leading engine's basis would
//     be most of the space; also where the direct solver for that block
//     costs more than 0.8 of a window of the full chain (rank-one updates
//     0.9 n^3, or full_direct 2 n^3 where the windows do not follow): with
//     updates, k = 10 below order 54;
//   - otherwise the leading engine. Its block b runs from k + g to
//     k + 12 (at most half the order), chosen at direct windows from the
//     values just beyond it: the size with the fewest predicted products
//     b (1 + 6 / sqrt(gamma_b)), gamma_b = (theta_k - theta_{b+1}) /
//     theta_{b+1}, the gap after the k-th pair relative to the spread below
//     the block (the matrix is positive semi-definite, so theta_{b+1}
//     bounds that spread). The Krylov error falls like
//     exp(-2 m sqrt(gamma)) per m blocks and about 24 is the log of the
//     reduction from a cold start to the tolerance; half of that, as a
//     warm start begins nearer. A block that reaches past a cluster of
//     similar values (a market factor and several sectors) to the bulk
//     converges in a few blocks where one ending inside it would crawl.
//     Per window:
//       * block Lanczos (krylov) from the previous window's vectors, with a
//         budget of products worth one direct solution (leading_direct) of the
//         b leading pairs, (0.3 n + 1.5 b) n^2: about a third of
//         dsyevr's time for the same pairs at n = 50 to 100, a quarter at
//         n = 300;
//         over budget it gives up and the direct solver computes the window;
//       * straight to the direct solver where the previous window predicts
//         more products than that budget: the columns the last Krylov
//         window took, or after a direct window the estimate above. A
//         window sent straight on this way, or after a failed iteration,
//         makes the next 4, 8, ... 64 windows go to the direct solver too
//         before the next try. On one market factor over noise, or pure
//         noise, the second and third values lie in the bulk and nearly
//         every window is solved directly;
//       * when the full chain is available (online covariances) and the
//         leading engine's cost, averaged over the last eight windows,
//         exceeds the rank-one chain's (small orders with many components,
//         spectra with no gap: noise and a lone market factor at order
//         100), the block's remaining windows go to the full chain. The
//         chain's first window seeds that average with its prediction, so
//         that such spectra leave after one window.
//     Costs per product column are n^2 + 16 n b (the product, and the
//     basis work of narrow blocks); measured per window against the
//     rank-one chain and dsyevr in bench/log-2027-01.md, "Router constants"
//     and "Leading components".
//
// Wide windows (fewer rows than columns, n_comps = k): the window's rows,
// centred and weighted, form its Gram matrix (width x width), whose
// non-zero eigenvalues are the covariance's (eigen/wide.h). Taken when
//   - the leading engine runs on order width (the rule above), and
//   - the direct solver of order width, with an eighth of a dsyrk of the
//     rows (width^2 p / 2, the Gram matrix built afresh at the start of a
//     segment of the Gram side) and the k vectors mapped back and refined on
//     C (3 width p k), costs less than the direct solver of order p alone:
//     width 250 takes the Gram side from p = 276 on (k = 3), p = 293
//     (k = 10);
// only where the covariance side would compute the same matrix from the
// same rows in every pair: covariances, complete rows, finite values and
// positive weights. The Gram problem goes through the leading engine's own
// choice between its Krylov iteration and the direct solver, its vectors
// started from the previous window's (the Gram matrix is kept in ring-slot
// order, so consecutive windows share all slots but one).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>
#include "eigen/chain.h"
#include "eigen/engine.h"
#include "host/blas_threads.h"
#include "eigen/solvers/small_jacobi.h"

namespace quintarel {

namespace {

// A direct full decomposition of order n (full_direct), in units of the
// Krylov iteration's cost (column_cost) per n^3: half of dsyevd's 4 n^3 at
// order 100 (reference LAPACK's reduction runs half in matrix-vector
// products, far below the kernel's speed; full_direct's runs in the
// kernels), less at larger orders.
const double direct_full_per_n3 = 2.0;

// The least order at which full_direct costs less than dsyevd: at order 1
// there is nothing to reduce.
const int full_direct_from = 2;

// With a tuned BLAS (one whose thread controls host/blas_threads.h finds:
// OpenBLAS, FlexiBLAS, BLIS, MKL), dsyevd's reduction and back-
// transformation run at that library's speed, and full_direct wins only up
// to about this order: against OpenBLAS on one thread it takes 0.84 of the
// fastest LAPACK driver at 30, 0.93 at 100, 1.02 at 150, 1.08 at 200 and
// 1.17 at 300 (bench/log-2027-01.md, "The full direct solver").
const int tuned_blas_direct_to = 128;
// One window of the rank-one chain, per n^3: two n x n x n products and
// the amortised clean-up.
const double rank_one_per_n3 = 0.9;

// The engine counts of one thread, on a cache line of its own: each window
// adds to its own thread's tally with a plain load and store, where one
// shared counter would bounce its cache line between the cores at every
// window. Only the owning thread writes a tally; engine_counts() reads them
// all on R's thread outside any stage, after the stage's end has ordered
// the helpers' writes before it. Tallies are never freed: one per thread
// that ever ran a window (the pool's threads and R's), read after their
// threads may have ended.
struct alignas(64) EngineTally {
  std::atomic<long> n[static_cast<int>(Engine::count)];
};

struct EngineTallies {
  std::mutex mutex;                  // guards `all`
  std::vector<EngineTally*> all;     // every thread's tally
};

// Made on first use and never destroyed, so that a thread counting while
// the library's statics are destroyed (the pool ending) still finds it.
EngineTallies& tallies() {
  static EngineTallies* t = new EngineTallies();
  return *t;
}

thread_local EngineTally* own_tally = nullptr;

EngineTally& this_thread_tally() {
  if (own_tally == nullptr) {
    EngineTally* t = new EngineTally();
    for (std::atomic<long>& c : t->n) c.store(0, std::memory_order_relaxed);
    EngineTallies& all = tallies();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.all.push_back(t);
    own_tally = t;
  }
  return *own_tally;
}

double column_cost(int n, int b) {
  // One product column and its share of the basis work (Ritz vectors,
  // orthogonalisation, the projected matrices) on a basis of a few b.
  const double nn = n;
  return nn * nn + 16.0 * nn * b;
}

// Products a warm-started block of b vectors needs, the gap after the k-th
// pair being gamma relative to the spread below the block.
double krylov_products(int b, double gamma) {
  return b * (1 + 6 / std::sqrt(gamma));
}

// leading_direct (LeadingDirect) for b leading pairs of order n, in the same
// units: its reduction (4/3 n^3 flops in one fused pass per column) runs at
// about the product kernel's speed; bisection (eight values a pass),
// inverse iteration and the reflectors cost O(n^2) per pair.
double direct_cost(int n, int b) {
  const double nn = n;
  return (0.3 * nn + 1.5 * b) * nn * nn;
}

// The share of a wide window that pays for a Gram matrix built from all its
// rows (dsyrk, width^2 p / 2): once per chain of the Gram side, whose later
// windows only add the entering row's products. Segments run 32 windows
// (eigen/wide.cpp); missing rows and short series start them more often.
const double gram_start_share = 1.0 / 8;

double full_chain_cost(int n, bool updates) {
  const double n3 = static_cast<double>(n) * n * n;
  return (updates ? rank_one_per_n3 : direct_full_per_n3) * n3;
}

int block_for(int n, int k) { return std::min(n, k + leading_guards(k)); }

// Windows between two inertia counts of krylov where its Frobenius bound
// cannot tell: the count costs a dsytrf, n^3 / 3, several windows' products.
const long inertia_every = 64;

// Whether the Gram side computes the leading pairs of `data` exactly as the
// covariance side defines them: covariances (not correlations), every pair
// of columns on the same rows in every window (no missing value, or
// complete rows only), no infinite value, and positive weights by age
// (weights per row may be zero: such a row is left out as a missing one).
bool gram_exact(const Columns& data, const WindowSpec& window) {
  if (window.scale) return false;
  const std::size_t p = data.n_cols(), n = data.n_rows();
  const std::size_t used =
      std::min<std::size_t>(window.width, window.weights.size());
  for (std::size_t l = 0; l < used; ++l)
    if (!(window.weights[window.weights.size() - 1 - l] > 0)) return false;
  bool missing = false;
  for (std::size_t j = 0; j < p; ++j) {
    const double* col = data.column(j);
    for (std::size_t r = 0; r < n; ++r) {
      if (std::isnan(col[r])) missing = true;
      else if (std::isinf(col[r])) return false;
    }
  }
  return !missing || window.complete_obs;
}

}  // namespace

Engine full_engine_for(int n, bool updates) {
  if (!updates) return Engine::lapack_full;
  if (n > small_jacobi_max) return Engine::rank_one;
  if (n >= 2) return Engine::jacobi;
  return Engine::lapack_full;
}

Engine direct_engine_for(int n) {
  if (n < full_direct_from) return Engine::lapack_full;
  // The process's BLAS is R's, loaded before the package and never
  // swapped, so every thread and window makes the same choice.
  static const bool tuned = blas_thread_controls()[0] != '\0';
  if (tuned && n > tuned_blas_direct_to) return Engine::lapack_full;
  return Engine::full_direct;
}

void count_engine(Engine e) {
  std::atomic<long>& c = this_thread_tally().n[static_cast<int>(e)];
  c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void engine_counts(long* out, bool reset) {
  const int n = static_cast<int>(Engine::count);
  std::fill(out, out + n, 0L);
  EngineTallies& all = tallies();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (EngineTally* t : all.all)
    for (int e = 0; e < n; ++e)
      out[e] += reset ? t->n[e].exchange(0) : t->n[e].load();
}

int leading_guards(int k) { return std::max(2, k / 2); }

int leading_block_max(int n, int k) {
  const int least = std::min(n, k + leading_guards(k));
  return std::max(least, std::min(n / 2, k + 12));
}

int leading_block(const double* theta, int m, int k, int bmax) {
  const int least = k + leading_guards(k);
  int best = std::min(least, bmax);
  double fewest = 0;
  for (int b = least; b <= bmax && b < m; ++b) {
    const double edge = theta[b];
    const double gamma = edge > 0 ? (theta[k - 1] - edge) / edge : 1e6;
    if (!(gamma > 0)) continue;
    const double products = krylov_products(b, gamma);
    if (fewest == 0 || products < fewest) {
      fewest = products;
      best = b;
    }
  }
  return best;
}

bool leading_pays(int n, int k, bool updates) {
  // Where the full chain costs less than even the direct solver, the Krylov
  // iteration would have to win on every window to pay: it does not on the
  // spectra users have. The margin covers the small orders, where the
  // costs of both are least certain.
  // Below order 40 the direct solver's O(n) steps per pair (bisection and
  // inverse iteration are chains of dependent divisions) outweigh its
  // O(n^3) part, which the costs here count: against the rank-one chain it
  // loses there whatever k (bench/log-2027-01.md, "The direct solver of
  // the leading pairs").
  const int b = k + leading_guards(k);
  return n >= (updates ? 40 : 20) && 2 * b <= n &&
         direct_cost(n, b) < 0.8 * full_chain_cost(n, updates);
}

bool wide_pays(int width, int p, int k) {
  if (width >= p || !leading_pays(width, k, false)) return false;
  const double w = width, n = p;
  const int b = block_for(width, k);
  return direct_cost(width, b) + gram_start_share * 0.5 * w * w * n +
             3.0 * w * n * k <
         direct_cost(p, block_for(p, k));
}

LeadingRoute::LeadingRoute(int n, int k, int b) : n(n), k(k) { block(b); }

void LeadingRoute::block(int size) {
  b = size;
  direct_columns = direct_cost(n, b) / column_cost(n, b);
}

long LeadingRoute::budget(bool follows) {
  if (!follows) return 0;
  if (wait > 0) {
    --wait;
    return 0;
  }
  if (expected > direct_columns) {
    wait = backoff;
    backoff = std::min(2 * backoff, 64);
    return 0;
  }
  return static_cast<long>(std::max(direct_columns, 2.0 * b));
}

void LeadingRoute::krylov_done(bool ok, long columns) {
  measured = true;
  if (ok) {
    expected = static_cast<double>(columns);
    backoff = 4;
  } else {
    expected = 2 * direct_columns + 1;
  }
  add_cost(static_cast<double>(columns) * column_cost(n, b) +
           (ok ? 0.0 : direct_columns * column_cost(n, b)));
}

void LeadingRoute::spectrum(const double* theta, int m, bool directly) {
  // The chain's first window is solved directly whichever engine follows:
  // it counts for neither.
  if (directly && !measured && started)
    add_cost(direct_cost(n, std::min(m, b)));
  const bool first = !started;
  started = true;
  if (measured) {
    measured = false;
    return;
  }
  // The k wanted pairs alone, in the backoff: nothing beyond the block to
  // predict from, and nothing to predict for.
  if (m <= b) return;
  const double top = theta[k - 1], edge = theta[m > b ? b : b - 1];
  const double gamma = edge > 0 ? (top - edge) / edge : 0;
  expected = gamma > 0 ? krylov_products(b, gamma) : 2 * direct_columns + 1;
  if (first) {
    // The prediction of the first window stands for the windows the
    // average spans, so that a chain whose spectrum already tells that
    // the full chain is cheaper goes there at once, not after eight
    // windows of the dearer engine.
    cost = std::min(expected, direct_columns) * column_cost(n, b);
    windows = 8;
  }
}

void LeadingRoute::add_cost(double c) {
  // An average over about the last eight windows.
  cost = windows == 0 ? c : cost + (c - cost) / 8;
  ++windows;
}

bool LeadingRoute::full_cheaper(bool updates) const {
  return updates && windows >= 8 && cost > full_chain_cost(n, updates);
}

EigenPath eigen_path(const Columns& data, const WindowSpec& window,
                     int n_comps) {
  const std::size_t p = data.n_cols();
  if (n_comps <= 0 || static_cast<std::size_t>(n_comps) >= p)
    return EigenPath::full;
  if (wide_pays(window.width, static_cast<int>(p), n_comps) &&
      gram_exact(data, window))
    return EigenPath::wide;
  return EigenPath::leading;
}

LeadingRouter::LeadingRouter(int n, int k)
    : krylov(n, k, leading_block_max(n, k)), n(n), k(k),
      bmax(leading_block_max(n, k)), b(std::min(n, k + leading_guards(k))),
      route(n, k, b), solver(n, std::min(n, bmax + 1)),
      direct_values(std::min(n, bmax + 1)),
      direct_vectors(static_cast<std::size_t>(n) * std::min(n, bmax + 1)) {}

bool LeadingRouter::next(const double* c, bool follows,
                         const DirectAhead* ahead) {
  bool ok = false;
  const long budget = ready ? route.budget(follows) : 0;
  int known = 0;
  if (budget > 0) {
    const long before = krylov.n_products;
    ok = krylov.solve(c, answer_vectors, b, budget,
                      (krylov.n_checked + 1) % inertia_every == 0);
    route.krylov_done(ok, krylov.n_products - before);
    if (ok) {
      last_engine = Engine::krylov;
      answer_values = krylov.values();
      answer_vectors = krylov.vectors();
      known = krylov.known();
    }
  }
  if (!ok) {
    // The pairs of the block and one value more, so that the block of the
    // next windows can be chosen from where the values fall apart: at the
    // chain's first window up to the largest block, later up to the current
    // one (each pair more costs the solver O(n^2)). Where the next window
    // goes to leading_direct too (the backoff), neither its start nor a new
    // block comes from this one: the k wanted pairs alone.
    const bool only_wanted = ready && route.certain_direct() > 0;
    known = only_wanted ? k : std::min(n, (ready ? b : bmax) + 1);
    ok = direct(c, known, ahead && ahead->pairs == known ? ahead : nullptr);
    last_engine = Engine::leading_direct;
    if (ok && !only_wanted) {
      b = leading_block(answer_values, known, k, bmax);
      route.block(b);
    }
  }
  ready = ok;
  if (ok) {
    route.spectrum(answer_values, known,
                   last_engine == Engine::leading_direct);
    if (counted) count_engine(last_engine);
  }
  return ok;
}

bool LeadingRouter::direct(const double* c, int m, const DirectAhead* ahead) {
  ++n_direct;
  const LeadingDirect* solved = &solver;
  if (ahead) {
    if (!ahead->ok) return false;
    solved = &ahead->direct;
  } else if (!solver.compute(c, m)) {
    return false;
  }
  // The answer is copied: the next window may start krylov from it, and a
  // window solved ahead lends its workspace to the next hand-over.
  const std::size_t nn = n;
  std::copy(solved->values(), solved->values() + m, direct_values.begin());
  std::copy(solved->vectors(), solved->vectors() + nn * m,
            direct_vectors.begin());
  answer_values = direct_values.data();
  answer_vectors = direct_vectors.data();
  return true;
}

BlockRouter::BlockRouter(int n, int k, bool updates, double decay)
    : n(n), k(k), updates(updates), decay(decay) {
  start();
}

BlockRouter::~BlockRouter() {}

void BlockRouter::start() {
  if (leading_pays(n, k, updates)) {
    leading.reset(new LeadingRouter(n, k));
    full.reset();
  } else {
    leading.reset();
    full.reset(new WindowChain(n, decay, full_engine_for(n, updates)));
  }
}

bool BlockRouter::next(const double* c, double rows,
                       const DirectAhead* ahead, double unit) {
  if (switch_pending) {
    leading.reset();
    switch_pending = false;
  }
  const bool from_previous = follows && rows <= rows_before;
  // A restart returns to the initial state, engine choice included: the
  // router's memory (what paid, a switch to the full chain) would otherwise
  // carry over, and a window's result would depend on which windows before
  // it were computed (in the regression, on min_obs).
  if (!from_previous && started) start();
  started = true;
  bool ok;
  if (leading) {
    ok = leading->next(c, from_previous, ahead);
    values_ = leading->values();
    vectors_ = leading->vectors();
    descending = true;
    // The rest of the block goes to the full chain where that costs less;
    // this window's pairs are read before the switch.
    if (ok && leading->full_cheaper(updates)) {
      full.reset(new WindowChain(n, decay, full_engine_for(n, updates)));
      switch_pending = true;
    }
  } else {
    ok = full->next(c, from_previous, unit);
    if (ok) count_engine(full->last());
    values_ = full->values();
    vectors_ = full->vectors();
    descending = false;
  }
  follows = ok;
  rows_before = rows;
  return ok;
}

}  // namespace quintarel
