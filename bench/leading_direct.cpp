// The leading engine's direct solver (eigen/solvers/leading_direct.h) against LAPACK's
// dsyevr for the same leading pairs (range 'I'), on covariance matrices of
// one market factor over noise (or pure noise), outside R, one thread.
// Calls alternate between the two on the same matrix; the figures are the
// medians of thread CPU time. Also prints the worst residual
// ||C v - lambda v|| / lambda_1, orthogonality and value difference.
//
// Usage: leading_direct P[,P...] [M] [REPS] [KIND]   (M pairs, default 5;
//   KIND market or noise)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "eigen/solvers/leading_direct.h"

extern "C" void dsyevr_(const char*, const char*, const char*, const int*,
                        double*, const int*, const double*, const double*,
                        const int*, const int*, const double*, int*, double*,
                        double*, const int*, int*, double*, const int*, int*,
                        const int*, int*, std::size_t, std::size_t,
                        std::size_t);

namespace {

// Counts only the calling thread's processor time, so waits and preemption drop out, but so would
// work done on any other thread.
double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// Takes a copy, so the caller's timings keep their order. The input must not be empty; an even
// count gives the upper of the two middle values, as index 2 of 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Fills x column by column, 250 observations for each of n series, and returns the full n x n
// matrix. Its rank is at most 250, so a larger n brings eigenvalues that are zero up to rounding.
std::vector<double> covariance(int n, bool market, unsigned seed) {
  const int rows = 250;
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(rows) * n), beta(n);
  for (double& b : beta) b = 1 + 0.3 * normal(rng);
  for (int t = 0; t < rows; ++t) {
    // The factor is drawn even for pure noise, as the betas are, so both kinds consume the
    // generator alike and share the same noise for a given seed.
    const double f = normal(rng);
    for (int i = 0; i < n; ++i)
      x[t + static_cast<std::size_t>(i) * rows] =
          1.5 * normal(rng) + (market ? beta[i] * f : 0);
  }
  std::vector<double> c(static_cast<std::size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      double s = 0;
      for (int t = 0; t < rows; ++t)
        s += x[t + static_cast<std::size_t>(i) * rows] *
             x[t + static_cast<std::size_t>(j) * rows];
      // Only i >= j is summed; writing both places makes the matrix exactly symmetric, so either
      // triangle can be handed to a solver.
      c[i + static_cast<std::size_t>(j) * n] =
          c[j + static_cast<std::size_t>(i) * n] = s / (rows - 1);
    }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s P[,P...] [M] [REPS] [market|noise]\n",
                 argv[0]);
    return 2;
  }
  std::vector<int> orders;
  std::stringstream list(argv[1]);
  for (std::string item; std::getline(list, item, ',');)
    orders.push_back(std::atoi(item.c_str()));
  const int want = argc > 2 ? std::atoi(argv[2]) : 5;
  const int reps = argc > 3 ? std::atoi(argv[3]) : 11;
  // Any fourth argument other than "noise" selects the market matrices.
  const bool market = argc > 4 ? std::string(argv[4]) != "noise" : true;
  std::printf("%6s %4s %12s %12s %8s %10s %10s %10s\n", "p", "m", "own us",
              "dsyevr us", "ratio", "residual", "orthog", "values");
  for (int n : orders) {
    const int m = std::min(want, n);
    const std::vector<double> c = covariance(n, market, 7);
    // Solver and LAPACK workspace are set up once per order, outside the timed calls.
    quintarel::LeadingDirect top(n, m);
    std::vector<double> a(c.size()), w(n), z(static_cast<std::size_t>(n) * m);
    // dsyevr asks for at least 26n doubles and 10n integers.
    std::vector<double> work(26 * n + 1);
    std::vector<int> iwork(10 * n + 1), support(2 * n);
    int lwork = static_cast<int>(work.size());
    int liwork = static_cast<int>(iwork.size());
    // The m largest in LAPACK's ascending numbering: n = 200, m = 5 gives 196 to 200.
    int il = n - m + 1, iu = n, found = 0, info = 0;
    const double none = 0;
    std::vector<double> own, lapack;
    for (int r = 0; r < reps; ++r) {
      double t0 = cpu_now();
      if (!top.compute(c.data(), m)) {
        std::printf("p = %d: the solver failed\n", n);
        return 1;
      }
      own.push_back(cpu_now() - t0);
      // dsyevr destroys the triangle it reads, so each repetition needs a fresh copy, made before
      // the clock starts.
      a = c;
      t0 = cpu_now();
      dsyevr_("V", "I", "L", &n, a.data(), &n, &none, &none, &il, &iu, &none,
              &found, w.data(), z.data(), &n, support.data(), work.data(),
              &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
      lapack.push_back(cpu_now() - t0);
      if (info != 0 || found != m) {
        std::printf("p = %d: dsyevr failed\n", n);
        return 1;
      }
    }
    // The checks below use the results of the last repetition, which top, w and z still hold.
    const double* values = top.values();
    const double* v = top.vectors();
    const std::size_t nn = n;
    double res = 0, orth = 0, diff = 0;
    for (int j = 0; j < m; ++j) {
      for (std::size_t i = 0; i < nn; ++i) {
        double s = 0;
        for (std::size_t k = 0; k < nn; ++k) s += c[i + k * nn] * v[k + j * nn];
        // Keeps the largest absolute component of C v - lambda v over all pairs, not a Euclidean
        // norm.
        res = std::max(res, std::fabs(s - values[j] * v[i + j * nn]));
      }
      // The solver's values run from the largest down and LAPACK's upwards, so with m = 5
      // values[0] is compared with w[4].
      diff = std::max(diff, std::fabs(values[j] - w[m - 1 - j]));
      for (int l = 0; l < m; ++l) {
        double s = 0;
        for (std::size_t i = 0; i < nn; ++i) s += v[i + j * nn] * v[i + l * nn];
        // Largest deviation of the vectors' inner products from the identity matrix, which covers
        // unit length (j == l) as well as orthogonality.
        orth = std::max(orth, std::fabs(s - (j == l ? 1 : 0)));
      }
    }
    const double t_own = median(own), t_lapack = median(lapack);
    // Seconds become microseconds, and a ratio below 1 means the engine's solver was faster than
    // dsyevr. Residual and value difference are divided by the largest eigenvalue, which makes
    // them comparable across orders.
    std::printf("%6d %4d %12.1f %12.1f %8.3f %10.1e %10.1e %10.1e\n", n, m,
                1e6 * t_own, 1e6 * t_lapack, t_own / t_lapack,
                res / values[0], orth, diff / values[0]);
  }
  return 0;
}
