// The windows of the stand-alone engine benchmarks: moving-window
// covariance matrices of series of a few kinds, slid as the package's online
// moments slide them.
//   factor:  three factors with slowly drifting loadings plus noise,
//   market:  one market factor (loadings about 1) over noise,
//   sectors: the market and six sector factors of similar size,
//   noise:   independent standard normal columns (close eigenvalues),
//   outlier: factor data with two rows scaled by 1000.
#ifndef QUINTAREL_BENCH_WINDOWS_H
#define QUINTAREL_BENCH_WINDOWS_H

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace bench_windows {

typedef std::vector<double> vec;

// Rows of p series, row-major (row t at x + t p).
inline vec make_rows(const std::string& kind, std::size_t n_rows, int p,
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
inline vec make_windows(const vec& x, int p, std::size_t n_windows, int width,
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

}  // namespace bench_windows

#endif
