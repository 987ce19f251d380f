// The full direct solver (eigen/solvers/full_direct.h) against LAPACK's
// dsyev, dsyevd and dsyevr (every pair, vectors wanted) on windows that do
// not follow from each other: every 21st window of a moving-window
// covariance slide (bench/windows.h), outside R, one thread. Each routine
// decomposes all windows in turn, the routines alternating round by round;
// the figures are the medians over the rounds of thread CPU time per window.
// Also the solver's phases (reduction, back-transformation, the tridiagonal
// pairs by dstedc, which the solver calls, and by dstemr, which it could)
// and LAPACK's test ratios of the worst window, the solver's and dsyevd's:
// ||C Z - Z D||_1 / (n ||C||_1 ulp) and ||Z'Z - I||_1 / (n ulp).
//
// Usage: full_direct P[,P...] KIND[,KIND...] [WINDOWS] [ROUNDS]
//   (KIND: factor, market, sectors, noise; WINDOWS default 40)
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>
#include "eigen/solvers/full_direct.h"
#include "lapack_solvers.h"
#include "windows.h"

extern "C" {
void dstedc_(const char*, const int*, double*, double*, double*, const int*,
             double*, const int*, int*, const int*, int*, std::size_t);
void dstemr_(const char*, const char*, const int*, double*, double*,
             const double*, const double*, const int*, const int*, int*,
             double*, double*, const int*, const int*, int*, int*, double*,
             const int*, int*, const int*, int*, std::size_t, std::size_t);
}

namespace {

typedef std::vector<double> vec;

double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

double median(vec v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// LAPACK's two ratios for the decomposition (w ascending, z n x n) of c.
void ratios(const double* c, int n, const double* w, const double* z,
            double* residual, double* orthogonality) {
  const std::size_t nn = n;
  const double ulp = DBL_EPSILON;
  double cnorm = 0, rnorm = 0, onorm = 0;
  for (std::size_t j = 0; j < nn; ++j) {
    double col = 0, rcol = 0, ocol = 0;
    for (std::size_t i = 0; i < nn; ++i) {
      col += std::fabs(c[i + j * nn]);
      double s = 0, g = 0;
      for (std::size_t l = 0; l < nn; ++l) {
        s += c[i + l * nn] * z[l + j * nn];
        g += z[l + i * nn] * z[l + j * nn];
      }
      rcol += std::fabs(s - w[j] * z[i + j * nn]);
      ocol += std::fabs(g - (i == j ? 1 : 0));
    }
    cnorm = std::max(cnorm, col);
    rnorm = std::max(rnorm, rcol);
    onorm = std::max(onorm, ocol);
  }
  *residual = cnorm > 0 ? rnorm / (n * cnorm * ulp) : rnorm;
  *orthogonality = onorm / (n * ulp);
}

// Routine k of dsyev, dsyevd, dsyevr on c; the vectors into `vectors`.
int run_lapack(bench_lapack::Lapack& lp, int k, const double* c,
               const double** vectors) {
  *vectors = k == 2 ? lp.z.data() : lp.a.data();
  if (k == 0) return lp.syev(c);
  if (k == 1) return lp.syevd(c);
  return lp.syevr(c, lp.n);
}

std::vector<int> parse_ints(const char* s) {
  std::vector<int> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
  return out;
}

std::vector<std::string> parse_words(const char* s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: full_direct P[,P...] KIND[,KIND...] [WINDOWS] [ROUNDS]\n");
    return 2;
  }
  const std::vector<int> orders = parse_ints(argv[1]);
  const std::vector<std::string> kinds = parse_words(argv[2]);
  const int n_windows = argc > 3 ? std::atoi(argv[3]) : 40;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  const int width = 250, step = 21;
  const char* routines[] = {"dsyev", "dsyevd", "dsyevr", "full_direct"};
  std::printf("%5s %-8s %10s %10s %10s %10s %7s | %8s %8s %8s %8s | %6s %6s %6s %6s\n",
              "p", "kind", "dsyev", "dsyevd", "dsyevr", "full", "/floor",
              "reduce", "back", "dstedc", "dstemr", "res", "orth", "resD", "orthD");
  for (int p : orders)
    for (const std::string& kind : kinds) {
      const std::size_t pp = static_cast<std::size_t>(p) * p;
      const std::size_t slid = static_cast<std::size_t>(n_windows - 1) * step + 1;
      const vec x = bench_windows::make_rows(kind, slid + width - 1, p, 4000 + p);
      const vec all = bench_windows::make_windows(x, p, slid, width, 1.0);
      vec cs(pp * n_windows);
      for (int i = 0; i < n_windows; ++i)
        std::copy(all.begin() + i * step * pp, all.begin() + (i * step + 1) * pp,
                  cs.begin() + i * pp);
      bench_lapack::Lapack lapack(p);
      const double* lz = nullptr;
      quintarel::FullDirect solver(p);
      quintarel::HouseholderTridiagonal house(p);
      vec w(p), z(pp), d(p), e(p), work(18 * static_cast<std::size_t>(p));
      std::vector<int> iwork(10 * p), supp(2 * p), dc_iwork(3 + 5 * p);
      vec dc_work(1 + 4 * p + 2 * pp);
      std::vector<vec> times(4), phase(4);
      int failures = 0;
      for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 4; ++k) {
          const double t0 = cpu_now();
          for (int i = 0; i < n_windows; ++i) {
            const double* c = cs.data() + i * pp;
            if (k < 3) failures += run_lapack(lapack, k, c, &lz) != 0;
            else failures += !solver.compute(c, w.data(), z.data());
          }
          times[k].push_back((cpu_now() - t0) / n_windows);
        }
        // The phases, each on its own over all windows.
        double t[4] = {0, 0, 0, 0};
        for (int i = 0; i < n_windows; ++i) {
          const double* c = cs.data() + i * pp;
          double t0 = cpu_now();
          house.reduce(c);
          t[0] += cpu_now() - t0;
          std::copy(house.diagonal(), house.diagonal() + p, d.begin());
          std::copy(house.sub_diagonal(), house.sub_diagonal() + p - 1, e.begin());
          t0 = cpu_now();
          int m = 0, info = 0, zero = 0, tryrac = 0, lw = work.size(), liw = iwork.size();
          double none = 0;
          dstemr_("V", "A", &p, d.data(), e.data(), &none, &none, &zero, &zero,
                  &m, w.data(), z.data(), &p, &p, supp.data(), &tryrac,
                  work.data(), &lw, iwork.data(), &liw, &info, 1, 1);
          t[1] += cpu_now() - t0;
          t0 = cpu_now();
          house.back_transform(z.data(), p, p);
          t[2] += cpu_now() - t0;
          std::copy(house.diagonal(), house.diagonal() + p, d.begin());
          std::copy(house.sub_diagonal(), house.sub_diagonal() + p - 1, e.begin());
          t0 = cpu_now();
          int lc = dc_work.size(), lic = dc_iwork.size();
          dstedc_("I", &p, d.data(), e.data(), z.data(), &p, dc_work.data(), &lc,
                  dc_iwork.data(), &lic, &info, 1);
          t[3] += cpu_now() - t0;
        }
        for (int k = 0; k < 4; ++k) phase[k].push_back(t[k] / n_windows);
      }
      double res = 0, orth = 0, res_d = 0, orth_d = 0;
      for (int i = 0; i < n_windows; ++i) {
        const double* c = cs.data() + i * pp;
        failures += !solver.compute(c, w.data(), z.data());
        double r1, o1;
        ratios(c, p, w.data(), z.data(), &r1, &o1);
        res = std::max(res, r1);
        orth = std::max(orth, o1);
        run_lapack(lapack, 1, c, &lz);
        ratios(c, p, lapack.w.data(), lz, &r1, &o1);
        res_d = std::max(res_d, r1);
        orth_d = std::max(orth_d, o1);
      }
      double m[4];
      for (int k = 0; k < 4; ++k) m[k] = median(times[k]);
      const double floor = std::min({m[0], m[1], m[2]});
      std::printf(
          "%5d %-8s %10.1f %10.1f %10.1f %10.1f %7.3f | %8.1f %8.1f %8.1f %8.1f | "
          "%6.2f %6.2f %6.2f %6.2f%s\n",
          p, kind.c_str(), 1e6 * m[0], 1e6 * m[1], 1e6 * m[2], 1e6 * m[3],
          m[3] / floor, 1e6 * median(phase[0]), 1e6 * median(phase[2]),
          1e6 * median(phase[3]), 1e6 * median(phase[1]), res, orth, res_d, orth_d,
          failures ? "  FAILURES" : "");
      std::fflush(stdout);
    }
  return 0;
}
