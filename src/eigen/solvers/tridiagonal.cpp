#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include "eigen/solvers/dense.h"
#include "eigen/solvers/tridiagonal.h"
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QUINTAREL_WIDE_KERNELS 1
#endif

namespace quintarel {

namespace {

// Shifts counted per pass over the matrix: 8, or 16 where that many values
// are still wanted (the divider has room for four chains of 256-bit
// divisions in the latency of one).
const int most_lanes = 16;

// cnt[l] = the number of eigenvalues not above x[l], l < lanes: the
// negative (or zero) pivots of the LDL' factorisation of T - x[l] I. A
// pivot smaller than pivmin in magnitude is replaced by -pivmin, as dlaebz
// does, so that no division overflows and the count stays monotone in x.
template <int lanes>
void counts(int n, const double* d, const double* e2, double pivmin,
            const double* x, double* cnt) {
  double q[lanes];
  for (int l = 0; l < lanes; ++l) {
    q[l] = d[0] - x[l];
    if (std::fabs(q[l]) < pivmin) q[l] = -pivmin;
    cnt[l] = q[l] <= 0 ? 1 : 0;
  }
  for (int j = 1; j < n; ++j)
    for (int l = 0; l < lanes; ++l) {
      q[l] = (d[j] - e2[j - 1] / q[l]) - x[l];
      if (std::fabs(q[l]) < pivmin) q[l] = -pivmin;
      cnt[l] += q[l] <= 0 ? 1 : 0;
    }
}

#if defined(QUINTAREL_WIDE_KERNELS)
template <int lanes>
__attribute__((target("avx2"))) void counts_wide(int n, const double* d,
                                                 const double* e2, double pivmin,
                                                 const double* x, double* cnt) {
  constexpr int v = lanes / 4;
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d piv = _mm256_set1_pd(pivmin), negpiv = _mm256_set1_pd(-pivmin);
  __m256d xs[v], q[v], c[v];
  const __m256d d0 = _mm256_set1_pd(d[0]);
  for (int i = 0; i < v; ++i) {
    xs[i] = _mm256_loadu_pd(x + 4 * i);
    q[i] = _mm256_sub_pd(d0, xs[i]);
    q[i] = _mm256_blendv_pd(
        q[i], negpiv, _mm256_cmp_pd(_mm256_andnot_pd(sign, q[i]), piv, _CMP_LT_OQ));
    c[i] = _mm256_and_pd(_mm256_cmp_pd(q[i], zero, _CMP_LE_OQ), one);
  }
  for (int j = 1; j < n; ++j) {
    const __m256d dj = _mm256_set1_pd(d[j]), ej = _mm256_set1_pd(e2[j - 1]);
    for (int i = 0; i < v; ++i) {
      q[i] = _mm256_sub_pd(_mm256_sub_pd(dj, _mm256_div_pd(ej, q[i])), xs[i]);
      q[i] = _mm256_blendv_pd(
          q[i], negpiv, _mm256_cmp_pd(_mm256_andnot_pd(sign, q[i]), piv, _CMP_LT_OQ));
      c[i] = _mm256_add_pd(c[i], _mm256_and_pd(_mm256_cmp_pd(q[i], zero, _CMP_LE_OQ), one));
    }
  }
  for (int i = 0; i < v; ++i) _mm256_storeu_pd(cnt + 4 * i, c[i]);
}
#endif

template <int lanes>
void count_lanes(int n, const double* d, const double* e2, double pivmin,
                 const double* x, double* cnt) {
#if defined(QUINTAREL_WIDE_KERNELS)
  if (dense::wide_kernels()) return counts_wide<lanes>(n, d, e2, pivmin, x, cnt);
#endif
  counts<lanes>(n, d, e2, pivmin, x, cnt);
}

}  // namespace

bool largest_tridiagonal_values(int n, const double* d, const double* e, int m,
                                double* w, std::vector<double>& work) {
  if (n < 1 || m < 1 || m > n) return false;
  const double ulp = DBL_EPSILON, safemn = DBL_MIN, fudge = 2.1;
  work.resize(std::max(n, 1));
  double* e2 = work.data();
  double most = 0;
  for (int j = 0; j + 1 < n; ++j) {
    e2[j] = e[j] * e[j];
    if (std::fabs(d[j] * d[j + 1]) * ulp * ulp + safemn > e2[j]) return false;
    most = std::max(most, e2[j]);
  }
  const double pivmin = safemn * std::max(1.0, most);

  double gl = d[0], gu = d[0];
  for (int j = 0; j < n; ++j) {
    const double r = (j > 0 ? std::fabs(e[j - 1]) : 0) + (j + 1 < n ? std::fabs(e[j]) : 0);
    gl = std::min(gl, d[j] - r);
    gu = std::max(gu, d[j] + r);
  }
  const double tnorm = std::max(std::fabs(gl), std::fabs(gu));
  gl -= fudge * tnorm * ulp * n + fudge * 2 * pivmin;
  gu += fudge * tnorm * ulp * n + fudge * 2 * pivmin;
  const double atol = ulp * tnorm, rtol = 2 * ulp;
  if (n == 1) {
    w[0] = d[0];
    return true;
  }

  double lo[most_lanes], hi[most_lanes], x[most_lanes], cnt[most_lanes],
      want[most_lanes];
  // Value i (1-based from the smallest) lies in (lo, hi] while fewer than i
  // values are at most lo and at least i are at most hi.
  for (int first = n - m + 1; first <= n;) {
    const int left = n - first + 1;
    const int lanes = left > 8 ? 16 : 8;
    const int used = std::min(lanes, left);
    for (int l = 0; l < lanes; ++l) {
      lo[l] = gl;
      hi[l] = gu;
      want[l] = first + std::min(l, used - 1);
    }
    // Bisection halves each interval: from the Gershgorin width to the
    // tolerance takes about 53 passes; the bound only stops a runaway.
    for (int pass = 0; pass < 200; ++pass) {
      bool open = false;
      for (int l = 0; l < lanes; ++l) {
        const double tol = std::max({atol, pivmin, rtol * std::max(std::fabs(lo[l]), std::fabs(hi[l]))});
        const bool wider = hi[l] - lo[l] >= tol;
        open = open || wider;
        x[l] = wider ? 0.5 * (lo[l] + hi[l]) : hi[l];
      }
      if (!open) break;
      if (lanes == 16) count_lanes<16>(n, d, e2, pivmin, x, cnt);
      else count_lanes<8>(n, d, e2, pivmin, x, cnt);
      for (int l = 0; l < lanes; ++l) {
        if (x[l] == hi[l]) continue;
        if (cnt[l] >= want[l]) hi[l] = x[l];
        else lo[l] = x[l];
      }
    }
    for (int l = 0; l < used; ++l) w[first - (n - m + 1) + l] = 0.5 * (lo[l] + hi[l]);
    first += used;
  }
  return true;
}

}  // namespace quintarel

namespace quintarel {

namespace {

// T - s I = P L U with partial pivoting, U with two super-diagonals.
struct Factor {
  double* u0;  // the reciprocals of U's diagonal
  double* u1;  // its first super-diagonal
  double* u2;  // its second (fill from the row swaps)
  double* l;   // the multipliers
  char* swap;  // whether rows k and k + 1 were swapped
};

void factor(int n, const double* d, const double* e, double s, double tiny,
            const Factor& f) {
  double a = d[0] - s;  // row k's diagonal as eliminated so far
  double b = n > 1 ? e[0] : 0;  // and its super-diagonal
  for (int k = 0; k + 1 < n; ++k) {
    const double c = e[k];  // row k + 1's sub-diagonal
    const double next_a = d[k + 1] - s, next_b = k + 2 < n ? e[k + 1] : 0;
    if (std::fabs(a) >= std::fabs(c)) {
      const double mult = a != 0 ? c / a : 0;
      f.u0[k] = a;
      f.u1[k] = b;
      f.u2[k] = 0;
      f.l[k] = mult;
      f.swap[k] = 0;
      a = next_a - mult * b;
      b = next_b;
    } else {
      const double mult = a / c;
      f.u0[k] = c;
      f.u1[k] = next_a;
      f.u2[k] = next_b;
      f.l[k] = mult;
      f.swap[k] = 1;
      a = b - mult * next_a;
      b = -mult * next_b;
    }
  }
  f.u0[n - 1] = a;
  // A pivot that vanishes (the shift is an eigenvalue to the last digit) is
  // moved to the roundoff level of T, where the solve still grows the
  // wanted direction by about 1 / roundoff. The solves multiply by the
  // reciprocals: a division's latency would be most of each step of the
  // back substitution.
  for (int k = 0; k < n; ++k) {
    const double u = std::fabs(f.u0[k]) < tiny ? (f.u0[k] < 0 ? -tiny : tiny) : f.u0[k];
    f.u0[k] = 1 / u;
  }
}

void solve(int n, const Factor& f, double* x) {
  for (int k = 0; k + 1 < n; ++k) {
    if (f.swap[k]) std::swap(x[k], x[k + 1]);
    x[k + 1] -= f.l[k] * x[k];
  }
  x[n - 1] *= f.u0[n - 1];
  if (n > 1) x[n - 2] = (x[n - 2] - f.u1[n - 2] * x[n - 1]) * f.u0[n - 2];
  for (int k = n - 3; k >= 0; --k)
    x[k] = (x[k] - f.u1[k] * x[k + 1] - f.u2[k] * x[k + 2]) * f.u0[k];
}

double norm2(const double* x, int n) {
  double big = 0;
  for (int i = 0; i < n; ++i) big = std::max(big, std::fabs(x[i]));
  if (big == 0 || !std::isfinite(big)) return big;
  double s = 0;
  for (int i = 0; i < n; ++i) s += (x[i] / big) * (x[i] / big);
  return big * std::sqrt(s);
}

}  // namespace

bool tridiagonal_vectors(int n, const double* d, const double* e, int m,
                         const double* w, double* z, std::vector<double>& work) {
  if (n < 1 || m < 1 || m > n) return false;
  const std::size_t nn = n;
  work.resize(5 * nn + nn / sizeof(double) + 1);
  Factor f{work.data(), work.data() + nn, work.data() + 2 * nn,
           work.data() + 3 * nn, reinterpret_cast<char*>(work.data() + 5 * nn)};
  double* x = work.data() + 4 * nn;
  const double eps = DBL_EPSILON / 2;
  // The 1-norm of T, as dstein measures its tolerances.
  double norm = 0;
  for (int j = 0; j < n; ++j)
    norm = std::max(norm, std::fabs(d[j]) + (j > 0 ? std::fabs(e[j - 1]) : 0) +
                              (j + 1 < n ? std::fabs(e[j]) : 0));
  if (norm == 0) norm = DBL_MIN;
  const double ortol = 1e-3 * norm, tiny = eps * norm;
  // Inverse iteration from a good shift leaves a residual of a few units of
  // roundoff of T; a larger one means the iteration failed.
  const double worst = 16 * eps * norm * std::sqrt(static_cast<double>(n) + 1);

  int cluster = 0;  // first vector of the current cluster of close values
  double shifted = 0;
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (int j = 0; j < m; ++j) {
    double s = w[j];
    if (!std::isfinite(s)) return false;
    if (j > 0) {
      if (w[j] - w[j - 1] > ortol) cluster = j;
      // Equal shifts would give equal vectors.
      const double pertol = 10 * std::fabs(eps * s);
      if (s - shifted < pertol) s = shifted + pertol;
    }
    shifted = s;
    factor(n, d, e, s, tiny, f);
    double* zj = z + j * nn;
    // The start: uniform on (-1, 1), the same sequence on every call, so
    // that results do not depend on anything but the matrix.
    for (int i = 0; i < n; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      zj[i] = 2 * (static_cast<double>(state >> 11) * 0x1.0p-53) - 1;
    }
    for (int it = 0; it < 3; ++it) {
      const double scale = norm2(zj, n);
      if (!(scale > 0) || !std::isfinite(scale)) return false;
      for (int i = 0; i < n; ++i) zj[i] /= scale;
      solve(n, f, zj);
      for (int c = cluster; c < j; ++c) {
        const double* zc = z + c * nn;
        dense::axpy(-dense::dot(zc, zj, nn), zc, zj, nn);
      }
    }
    const double scale = norm2(zj, n);
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    int at = 0;
    for (int i = 0; i < n; ++i) {
      zj[i] /= scale;
      if (std::fabs(zj[i]) > std::fabs(zj[at])) at = i;
    }
    if (zj[at] < 0)
      for (int i = 0; i < n; ++i) zj[i] = -zj[i];
    double r2 = 0;
    for (int i = 0; i < n; ++i) {
      double r = (d[i] - w[j]) * zj[i];
      if (i > 0) r += e[i - 1] * zj[i - 1];
      if (i + 1 < n) r += e[i] * zj[i + 1];
      r2 += r * r;
    }
    if (!(std::sqrt(r2) <= worst)) return false;
  }
  return true;
}

}  // namespace quintarel
