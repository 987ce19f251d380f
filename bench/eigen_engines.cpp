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

extern "C" {
void dsyevd_(const char*, const char*, const int*, double*, const int*,
             double*, double*, const int*, int*, const int*, int*, std::size_t,
             std::size_t);
void dsyev_(const char*, const char*, const int*, double*, const int*,
            double*, double*, const int*, int*, std::size_t, std::size_t);
void dsyevr_(const char*, const char*, const char*, const int*, double*,
             const int*, const double*, const double*, const int*, const int*,
             const double*, int*, double*, double*, const int*, int*, double*,
             const int*, int*, const int*, int*, std::size_t, std::size_t,
             std::size_t);
}

namespace {

using quintarel::Engine;
typedef std::vector<double> vec;
const std::size_t block = 256;

double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

vec make_rows(const std::string& kind, std::size_t n_rows, int p,
              unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  vec x(n_rows * p);
  if (kind == "noise") {
    for (double& v : x) v = normal(rng);
    return x;
  }
  if (kind == "market" || kind == "sectors") {
    // One market factor (loadings about 1) over idiosyncratic noise of
    // standard deviation 1.5; with sectors, six more factors of similar
    // size, each loading on every sixth column.
    vec beta(p), gamma(p);
    for (double& v : beta) v = 1 + 0.3 * normal(rng);
    for (double& v : gamma) v = 0.8 + 0.2 * normal(rng);
    for (std::size_t t = 0; t < n_rows; ++t) {
      for (double& v : beta) v += 0.002 * normal(rng);
      for (double& v : gamma) v += 0.002 * normal(rng);
      const double m = normal(rng);
      double f[6];
      for (double& v : f) v = normal(rng);
      for (int i = 0; i < p; ++i) {
        double s = 1.5 * normal(rng) + beta[i] * m;
        if (kind == "sectors") s += gamma[i] * f[i % 6];
        x[t * p + i] = s;
      }
    }
    return x;
  }
  const int nf = 3;
  const double vol[nf] = {2.0, 1.5, 1.0};
  vec loading(static_cast<std::size_t>(p) * nf), idio(p);
  for (double& v : loading) v = normal(rng);
  for (double& v : idio) v = 0.7 + 0.5 * std::fabs(normal(rng));
  for (std::size_t t = 0; t < n_rows; ++t) {
    for (double& v : loading) v += 0.002 * normal(rng);
    double f[nf];
    for (int j = 0; j < nf; ++j) f[j] = vol[j] * normal(rng);
    for (int i = 0; i < p; ++i) {
      double s = idio[i] * normal(rng);
      for (int j = 0; j < nf; ++j) s += loading[i * nf + j] * f[j];
      x[t * p + i] = s;
    }
    if (kind == "outlier" && (t == n_rows / 3 || t == n_rows / 2))
      for (int i = 0; i < p; ++i) x[t * p + i] *= 1000.0;
  }
  return x;
}

// Window covariance matrices, slid in long double as the package's online
// moments are: weights decay^age, centred, divisor sum(w) - sum(w^2)/sum(w).
vec make_windows(const vec& x, int p, std::size_t n_windows, int width,
                 double decay) {
  const std::size_t pp = static_cast<std::size_t>(p) * p;
  vec out(n_windows * pp);
  std::vector<long double> s2(pp, 0), s1(p, 0);
  long double sw = 0, sw2 = 0;
  const long double lam = decay;
  long double w_old = 1;
  for (int k = 1; k < width; ++k) w_old *= lam;
  for (std::size_t r = 0; r < n_windows + width - 1; ++r) {
    const double* xi = &x[r * p];
    for (std::size_t e = 0; e < pp; ++e) s2[e] *= lam;
    for (int j = 0; j < p; ++j) s1[j] *= lam;
    sw = lam * sw + 1;
    sw2 = lam * lam * sw2 + 1;
    for (int k = 0; k < p; ++k)
      for (int j = 0; j < p; ++j) s2[j + k * p] += (long double)xi[j] * xi[k];
    for (int j = 0; j < p; ++j) s1[j] += xi[j];
    if (r >= static_cast<std::size_t>(width)) {
      const double* xo = &x[(r - width) * p];
      const long double wo = w_old * lam;
      for (int k = 0; k < p; ++k)
        for (int j = 0; j < p; ++j)
          s2[j + k * p] -= wo * (long double)xo[j] * xo[k];
      for (int j = 0; j < p; ++j) s1[j] -= wo * xo[j];
      sw -= wo;
      sw2 -= wo * wo;
    }
    if (r + 1 >= static_cast<std::size_t>(width)) {
      const std::size_t i = r + 1 - width;
      const long double div = sw - sw2 / sw;
      for (int k = 0; k < p; ++k)
        for (int j = 0; j < p; ++j)
          out[i * pp + j + k * p] =
              (double)((s2[j + k * p] - s1[j] * s1[k] / sw) / div);
    }
  }
  return out;
}

struct Lapack {
  int n;
  vec a, w, z, work;
  std::vector<int> iwork, isuppz;
  int lwork, liwork;
  explicit Lapack(int n)
      : n(n), a(static_cast<std::size_t>(n) * n), w(n),
        z(static_cast<std::size_t>(n) * n), isuppz(2 * n) {
    lwork = 1 + 6 * n + 2 * n * n + 64 * n;
    liwork = 3 + 10 * n;
    work.resize(lwork);
    iwork.resize(liwork);
  }
  int syevd(const double* c) {
    std::memcpy(a.data(), c, sizeof(double) * a.size());
    int info;
    dsyevd_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork,
            iwork.data(), &liwork, &info, 1, 1);
    return info;
  }
  int syev(const double* c) {
    std::memcpy(a.data(), c, sizeof(double) * a.size());
    int info;
    dsyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info,
           1, 1);
    return info;
  }
  // all eigenpairs (k = n) or the k largest
  int syevr(const double* c, int k) {
    std::memcpy(a.data(), c, sizeof(double) * a.size());
    int info, m, il = n - k + 1, iu = n;
    double none = 0;
    const char* range = k == n ? "A" : "I";
    dsyevr_("V", range, "U", &n, a.data(), &n, &none, &none, &il, &iu, &none,
            &m, w.data(), z.data(), &n, isuppz.data(), work.data(), &lwork,
            iwork.data(), &liwork, &info, 1, 1, 1);
    return info;
  }
};

// Worst figures of one engine over all windows.
struct Accuracy {
  double values = 0, residual = 0, orthogonality = 0;
  void add(const double* c, int p, const double* ref_values_desc,
           const double* values_desc, const double* vectors, int k) {
    const std::size_t n = p;
    double size = 0;
    for (int j = 0; j < p; ++j)
      size = std::max(size, std::fabs(ref_values_desc[j]));
    if (size == 0) size = 1;
    vec y(n);
    for (int j = 0; j < k; ++j) {
      values = std::max(values,
                        std::fabs(values_desc[j] - ref_values_desc[j]) / size);
      const double* vj = vectors + j * n;
      std::fill(y.begin(), y.end(), 0.0);
      for (std::size_t l = 0; l < n; ++l)
        quintarel::dense::axpy(vj[l], c + l * n, y.data(), n);
      double r = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double t = y[i] - values_desc[j] * vj[i];
        r += t * t;
      }
      residual = std::max(residual, std::sqrt(r) / size);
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
