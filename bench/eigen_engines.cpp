// Accuracy and speed of the incremental eigen engines of src/eigen against
// LAPACK on the same windows, outside R. The windows are moving-window
// covariance matrices (centred, equal or exponential weights) of
//   factor: three factors with slowly drifting loadings plus noise,
//   noise:  independent standard normal columns (close eigenvalues),
//   outlier: factor data with two rows scaled by 1000.
// Every window is checked against dsyevd: eigenvalues (relative to the
// largest), residual ||C v - lambda v|| / ||C||, and ||V'V - I||.
//
// Usage: eigen_engines P KIND N_WINDOWS WIDTH [DECAY] [REPS] [METHOD]
//   METHOD: auto (the package's choice for P), rank_one, jacobi
// Prints one line per engine with the worst accuracy figures and the speed
// ratio engine / fastest of dsyev, dsyevd and dsyevr (thread CPU time, best
// of REPS), windows in blocks of 256 each started by LAPACK.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>
#include "eigen/chain.h"
#include "eigen/solvers/dense.h"
#include "eigen/engine.h"
#include "lapack_solvers.h"
#include "windows.h"

namespace {

using quintarel::Engine;
typedef std::vector<double> vec;
using bench_windows::make_rows;
using bench_windows::make_windows;
using bench_lapack::Lapack;
// A window whose index is a multiple of this starts a new block: main passes false to next() there
// and true everywhere else.
const std::size_t block = 256;

// Only differences between two calls mean anything. The clock belongs to the calling thread, so
// time spent waiting, or work done by other threads, is not counted.
double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// Worst figures of one engine over all windows.
struct Accuracy {
  // These are running maxima, so one bad pair in one window decides the figure.
  double values = 0, residual = 0, orthogonality = 0;
  void add(const double* c, int p, const double* ref_values_desc,
           const double* values_desc, const double* vectors, int k) {
    // Compares k pairs with the reference. Both sides must be ordered largest first, and vectors
    // must hold k contiguous columns of length p.
    const std::size_t n = p;
    double size = 0;
    // For a symmetric matrix the largest absolute eigenvalue is the spectral norm, so it scales
    // both the value error and the residual. A zero matrix would give a zero divisor, hence the
    // fallback to 1.
    for (int j = 0; j < p; ++j)
      size = std::max(size, std::fabs(ref_values_desc[j]));
    if (size == 0) size = 1;
    vec y(n);
    for (int j = 0; j < k; ++j) {
      values = std::max(values,
                        std::fabs(values_desc[j] - ref_values_desc[j]) / size);
      const double* vj = vectors + j * n;
      // C v is built up as a sum of the columns of c weighted by the entries of v, so y has to be
      // cleared for each vector.
      std::fill(y.begin(), y.end(), 0.0);
      for (std::size_t l = 0; l < n; ++l)
        quintarel::dense::axpy(vj[l], c + l * n, y.data(), n);
      double r = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double t = y[i] - values_desc[j] * vj[i];
        r += t * t;
      }
      residual = std::max(residual, std::sqrt(r) / size);
      // V'V is symmetric, so pairs with l <= j are enough. The figure is the largest single
      // deviation from the identity, including each vector's own length.
      for (int l = 0; l <= j; ++l)
        orthogonality = std::max(
            orthogonality,
            std::fabs(quintarel::dense::dot(vj, vectors + l * n, n) -
                      (l == j ? 1.0 : 0.0)));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s P KIND N_WINDOWS WIDTH [DECAY] [REPS] [METHOD] "
                 "[K]\n",
                 argv[0]);
    return 2;
  }
  const int p = std::atoi(argv[1]);
  const std::string kind = argv[2];
  const std::size_t n = std::atol(argv[3]);
  const int width = std::atoi(argv[4]);
  const double decay = argc > 5 ? std::atof(argv[5]) : 1.0;
  const int reps = argc > 6 ? std::atoi(argv[6]) : 3;
  const std::string how = argc > 7 ? argv[7] : "auto";
  const int top = argc > 8 ? std::atoi(argv[8]) : 3;
  const std::size_t pp = static_cast<std::size_t>(p) * p;

  const vec x = make_rows(kind, n + width - 1, p, 1000 + p);
  const vec cs = make_windows(x, p, n, width, decay);

  Engine method = quintarel::full_engine_for(p, true);
  if (how == "rank_one") method = Engine::rank_one;
  if (how == "jacobi") method = Engine::jacobi;
  if (how == "lapack") method = Engine::lapack_full;

  // Reference: dsyevd on every window, values largest first.
  Lapack lp(p);
  vec ref_values(n * p);
  for (std::size_t i = 0; i < n; ++i) {
    if (lp.syevd(&cs[i * pp]) != 0) return 1;
    for (int j = 0; j < p; ++j) ref_values[i * p + j] = lp.w[p - 1 - j];
  }

  // Accuracy of the chain on every window.
  Accuracy acc;
  long n_lapack = 0, n_updated = 0, n_cleanups = 0, n_rejected = 0;
  {
    quintarel::WindowChain chain(p, decay, method);
    vec desc(p), vdesc(pp);
    for (std::size_t i = 0; i < n; ++i) {
      if (!chain.next(&cs[i * pp], i % block != 0)) return 1;
      for (int j = 0; j < p; ++j) {
        desc[j] = chain.values()[p - 1 - j];
        std::copy(chain.vectors() + (p - 1 - j) * pp / p,
                  chain.vectors() + (p - j) * pp / p, vdesc.begin() + j * p);
      }
      acc.add(&cs[i * pp], p, &ref_values[i * p], desc.data(), vdesc.data(),
              p);
    }
    n_lapack = chain.n_lapack;
    n_updated = chain.n_updated;
    n_cleanups = chain.n_cleanups;
    n_rejected = chain.n_rejected;
  }
  // dsyevd's own figures on the same windows, for scale.
  Accuracy lap;
  {
    vec desc(p), vdesc(pp);
    for (std::size_t i = 0; i < n; ++i) {
      lp.syevd(&cs[i * pp]);
      for (int j = 0; j < p; ++j) {
        desc[j] = lp.w[p - 1 - j];
        std::copy(lp.a.begin() + (p - 1 - j) * p, lp.a.begin() + (p - j) * p,
                  vdesc.begin() + j * p);
      }
      lap.add(&cs[i * pp], p, &ref_values[i * p], desc.data(), vdesc.data(),
              p);
    }
  }
  // Leading `top` pairs by the block iteration, at the orders where the
  // package uses it.
  Accuracy acc_top;
  long top_iter = 0, top_fallback = 0;
  const bool run_top = top > 0 && quintarel::leading_pays(p, top, true);
  if (run_top) {
    quintarel::LeadingRouter lead(p, top);
    for (std::size_t i = 0; i < n; ++i) {
      if (!lead.next(&cs[i * pp], i % block != 0)) return 1;
      acc_top.add(&cs[i * pp], p, &ref_values[i * p], lead.values(),
                  lead.vectors(), top);
    }
    top_iter = lead.krylov.n_iterations;
    top_fallback = lead.n_direct;
    std::printf("  top %d: products %ld over %zu windows, direct %ld, "
                "inertia %ld\n", top, lead.krylov.n_products, n, lead.n_direct,
                lead.krylov.n_inertia);
  }

  // Speed: best of reps, thread CPU time per window.
  double t_syev = 1e300, t_syevd = 1e300, t_syevr = 1e300, t_chain = 1e300,
         t_topr = 1e300, t_top = 1e300;
  for (int r = 0; r < reps; ++r) {
    double t0 = cpu_now();
    for (std::size_t i = 0; i < n; ++i) lp.syev(&cs[i * pp]);
    double t1 = cpu_now();
    t_syev = std::min(t_syev, t1 - t0);
    for (std::size_t i = 0; i < n; ++i) lp.syevd(&cs[i * pp]);
    t0 = cpu_now();
    t_syevd = std::min(t_syevd, t0 - t1);
    for (std::size_t i = 0; i < n; ++i) lp.syevr(&cs[i * pp], p);
    t1 = cpu_now();
    t_syevr = std::min(t_syevr, t1 - t0);
    {
      quintarel::WindowChain chain(p, decay, method);
      for (std::size_t i = 0; i < n; ++i)
        chain.next(&cs[i * pp], i % block != 0);
    }
    t0 = cpu_now();
    t_chain = std::min(t_chain, t0 - t1);
    if (run_top) {
      for (std::size_t i = 0; i < n; ++i) lp.syevr(&cs[i * pp], top);
      t1 = cpu_now();
      t_topr = std::min(t_topr, t1 - t0);
      {
        quintarel::LeadingRouter lead(p, top);
        for (std::size_t i = 0; i < n; ++i)
          lead.next(&cs[i * pp], i % block != 0);
      }
      t0 = cpu_now();
      t_top = std::min(t_top, t0 - t1);
    }
  }
  const double best = std::min(t_syev, std::min(t_syevd, t_syevr));
  const double us = 1e6 / n;
  const char* const* names = quintarel::engine_names;
  std::printf(
      "p=%d %s n=%zu width=%d decay=%g | us/window: dsyev %.1f dsyevd %.1f "
      "dsyevr %.1f\n",
      p, kind.c_str(), n, width, decay, t_syev * us, t_syevd * us,
      t_syevr * us);
  std::printf(
      "  dsyevd itself: values %.1e residual %.1e orthogonality %.1e\n",
      lap.values, lap.residual, lap.orthogonality);
  std::printf(
      "  chain %-8s %.1f us/window, engine/fastest LAPACK %.3f | values "
      "%.1e residual %.1e orthogonality %.1e | lapack %ld updated %ld "
      "clean-ups %ld rejected %ld\n",
      names[static_cast<int>(method)], t_chain * us, t_chain / best,
      acc.values, acc.residual, acc.orthogonality, n_lapack, n_updated,
      n_cleanups, n_rejected);
  if (run_top)
    std::printf(
        "  top %d: %.1f us/window, /dsyevr top-%d %.3f (%.1f us), /fastest "
        "full %.3f | values %.1e residual %.1e orthogonality %.1e | "
        "iterations %ld direct %ld\n",
        top, t_top * us, top, t_top / t_topr, t_topr * us, t_top / best,
        acc_top.values, acc_top.residual, acc_top.orthogonality, top_iter,
        top_fallback);
  const bool ok = acc.values <= 1e-12 && acc.residual <= 1e-12 &&
                  acc.orthogonality <= 1e-13 &&
                  (!run_top || (acc_top.values <= 1e-12 &&
                                acc_top.residual <= 1e-12 &&
                                acc_top.orthogonality <= 1e-13));
  std::printf("  accuracy %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
