#define USE_FC_LEN_T
#include <R_ext/Lapack.h>
#include <algorithm>
#include <cmath>
#ifndef FCONE
#define FCONE
#endif
#include "eigen/solvers/dense.h"
#include "eigen/solvers/householder.h"
#include "host/parallel.h"
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QUINTAREL_WIDE_KERNELS 1
#endif

namespace quintarel {

namespace {

// One pass over two neighbouring columns k, k + 1 of the trailing lower
// triangle, rows from k + 2 on (the arrays start at that row): the pending
// rank-two update A -= p q' + q p' is applied, and the updated elements
// are multiplied at once by the next reflector u, into y (its rows) and
// into the two sums returned (the rows' transposed part, y[k], y[k + 1]).
// pk, qk, uk hold p, q, u at rows k and k + 1.
struct PairPass {
  std::size_t len;
  double* a0;
  double* a1;
  const double* p;
  const double* q;
  const double* u;
  double* y;
  double pk[2], qk[2], uk[2];
};

void pair_pass(const PairPass& s, double* sums) {
  double s0 = 0, s1 = 0;
  for (std::size_t i = 0; i < s.len; ++i) {
    const double x0 = s.a0[i] - (s.p[i] * s.qk[0] + s.q[i] * s.pk[0]);
    const double x1 = s.a1[i] - (s.p[i] * s.qk[1] + s.q[i] * s.pk[1]);
    s.a0[i] = x0;
    s.a1[i] = x1;
    s.y[i] += x0 * s.uk[0] + x1 * s.uk[1];
    s0 += x0 * s.u[i];
    s1 += x1 * s.u[i];
  }
  sums[0] = s0;
  sums[1] = s1;
}

// The same for one column (a1 unused, the second halves ignored).
double single_pass(const PairPass& s) {
  double s0 = 0;
  for (std::size_t i = 0; i < s.len; ++i) {
    const double x0 = s.a0[i] - (s.p[i] * s.qk[0] + s.q[i] * s.pk[0]);
    s.a0[i] = x0;
    s.y[i] += x0 * s.uk[0];
    s0 += x0 * s.u[i];
  }
  return s0;
}

#if defined(QUINTAREL_WIDE_KERNELS)
__attribute__((target("avx2,fma"))) inline double lane_sum(__m256d v) {
  const __m128d lo = _mm256_castpd256_pd128(v), hi = _mm256_extractf128_pd(v, 1);
  const __m128d two = _mm_add_pd(lo, hi);
  return _mm_cvtsd_f64(_mm_add_sd(two, _mm_unpackhi_pd(two, two)));
}

__attribute__((target("avx2,fma"))) void pair_pass_wide(const PairPass& s,
                                                        double* sums) {
  const __m256d p0 = _mm256_set1_pd(s.pk[0]), p1 = _mm256_set1_pd(s.pk[1]);
  const __m256d q0 = _mm256_set1_pd(s.qk[0]), q1 = _mm256_set1_pd(s.qk[1]);
  const __m256d u0 = _mm256_set1_pd(s.uk[0]), u1 = _mm256_set1_pd(s.uk[1]);
  __m256d acc0 = _mm256_setzero_pd(), acc1 = _mm256_setzero_pd();
  double* __restrict a0 = s.a0;
  double* __restrict a1 = s.a1;
  double* __restrict y = s.y;
  std::size_t i = 0;
  for (; i + 4 <= s.len; i += 4) {
    const __m256d pi = _mm256_loadu_pd(s.p + i), qi = _mm256_loadu_pd(s.q + i);
    const __m256d ui = _mm256_loadu_pd(s.u + i);
    __m256d x0 = _mm256_fnmadd_pd(pi, q0, _mm256_loadu_pd(a0 + i));
    __m256d x1 = _mm256_fnmadd_pd(pi, q1, _mm256_loadu_pd(a1 + i));
    x0 = _mm256_fnmadd_pd(qi, p0, x0);
    x1 = _mm256_fnmadd_pd(qi, p1, x1);
    _mm256_storeu_pd(a0 + i, x0);
    _mm256_storeu_pd(a1 + i, x1);
    __m256d yi = _mm256_fmadd_pd(x0, u0, _mm256_loadu_pd(y + i));
    yi = _mm256_fmadd_pd(x1, u1, yi);
    _mm256_storeu_pd(y + i, yi);
    acc0 = _mm256_fmadd_pd(x0, ui, acc0);
    acc1 = _mm256_fmadd_pd(x1, ui, acc1);
  }
  double s0 = lane_sum(acc0), s1 = lane_sum(acc1);
  for (; i < s.len; ++i) {
    const double x0 = a0[i] - (s.p[i] * s.qk[0] + s.q[i] * s.pk[0]);
    const double x1 = a1[i] - (s.p[i] * s.qk[1] + s.q[i] * s.pk[1]);
    a0[i] = x0;
    a1[i] = x1;
    y[i] += x0 * s.uk[0] + x1 * s.uk[1];
    s0 += x0 * s.u[i];
    s1 += x1 * s.u[i];
  }
  sums[0] = s0;
  sums[1] = s1;
}
#endif

// z_c -= t (v' z_c) v for the columns c < m of z (leading dimension ld),
// four columns a pass so that v is read once for four dot products (the
// 256-bit kernel below also once for their four updates). The order of the
// sums depends on len and m alone, never on the thread.
void reflect(const double* v, std::size_t len, double t, double* z,
             std::size_t ld, int m) {
  for (int c = 0; c < m; c += 4) {
    const int r = std::min(4, m - c);
    double s[4];
    dense::dots_in_order(v, z + c * ld, ld, len, r, s);
    for (int q = 0; q < r; ++q) s[q] *= -t;
    for (int q = 0; q < r; ++q) dense::axpy(s[q], v, z + (c + q) * ld, len);
  }
}

#if defined(QUINTAREL_WIDE_KERNELS)
__attribute__((target("avx2,fma"))) void reflect_wide(const double* v,
                                                      std::size_t len, double t,
                                                      double* z, std::size_t ld,
                                                      int m) {
  const std::size_t body = len & ~std::size_t(3);
  int c = 0;
  for (; c + 4 <= m; c += 4) {
    double* zs[4] = {z + c * ld, z + (c + 1) * ld, z + (c + 2) * ld, z + (c + 3) * ld};
    __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(),
                      _mm256_setzero_pd()};
    for (std::size_t i = 0; i < body; i += 4) {
      const __m256d vi = _mm256_loadu_pd(v + i);
      for (int r = 0; r < 4; ++r)
        acc[r] = _mm256_fmadd_pd(vi, _mm256_loadu_pd(zs[r] + i), acc[r]);
    }
    double sum[4];
    for (int r = 0; r < 4; ++r) {
      sum[r] = lane_sum(acc[r]);
      for (std::size_t i = body; i < len; ++i) sum[r] += v[i] * zs[r][i];
      sum[r] *= -t;
    }
    const __m256d f0 = _mm256_set1_pd(sum[0]), f1 = _mm256_set1_pd(sum[1]);
    const __m256d f2 = _mm256_set1_pd(sum[2]), f3 = _mm256_set1_pd(sum[3]);
    for (std::size_t i = 0; i < body; i += 4) {
      const __m256d vi = _mm256_loadu_pd(v + i);
      _mm256_storeu_pd(zs[0] + i, _mm256_fmadd_pd(f0, vi, _mm256_loadu_pd(zs[0] + i)));
      _mm256_storeu_pd(zs[1] + i, _mm256_fmadd_pd(f1, vi, _mm256_loadu_pd(zs[1] + i)));
      _mm256_storeu_pd(zs[2] + i, _mm256_fmadd_pd(f2, vi, _mm256_loadu_pd(zs[2] + i)));
      _mm256_storeu_pd(zs[3] + i, _mm256_fmadd_pd(f3, vi, _mm256_loadu_pd(zs[3] + i)));
    }
    for (int r = 0; r < 4; ++r)
      for (std::size_t i = body; i < len; ++i) zs[r][i] += sum[r] * v[i];
  }
  if (c < m) reflect(v, len, t, z + c * ld, ld, m - c);
}

// Two neighbouring reflectors at once, the later one first: z_c <- H_u H_w
// z_c for the columns c < m, H = I - t v v', u and w of len rows, w's first
// element 0 (it starts a row after u). With a = w'z and b = u'z - t_w a
// (u'w), H_u H_w z = z - t_w a w - t_u b u: one pass over z for both
// products and one for both updates, where the two reflectors apart would
// take two of each.
__attribute__((target("avx2,fma"))) void reflect_two_wide(
    const double* u, const double* w, std::size_t len, double tu, double tw,
    double uw, double* z, std::size_t ld, int m) {
  const std::size_t body = len & ~std::size_t(3);
  int c = 0;
  for (; c + 4 <= m; c += 4) {
    double* zs[4] = {z + c * ld, z + (c + 1) * ld, z + (c + 2) * ld, z + (c + 3) * ld};
    __m256d au[4], aw[4];
    for (int r = 0; r < 4; ++r) au[r] = aw[r] = _mm256_setzero_pd();
    for (std::size_t i = 0; i < body; i += 4) {
      const __m256d ui = _mm256_loadu_pd(u + i), wi = _mm256_loadu_pd(w + i);
      for (int r = 0; r < 4; ++r) {
        const __m256d zi = _mm256_loadu_pd(zs[r] + i);
        au[r] = _mm256_fmadd_pd(ui, zi, au[r]);
        aw[r] = _mm256_fmadd_pd(wi, zi, aw[r]);
      }
    }
    double fu[4], fw[4];
    for (int r = 0; r < 4; ++r) {
      double su = lane_sum(au[r]), sw = lane_sum(aw[r]);
      for (std::size_t i = body; i < len; ++i) {
        su += u[i] * zs[r][i];
        sw += w[i] * zs[r][i];
      }
      fw[r] = -tw * sw;
      fu[r] = -tu * (su + fw[r] * uw);
    }
    for (int r = 0; r < 4; ++r) {
      const __m256d gu = _mm256_set1_pd(fu[r]), gw = _mm256_set1_pd(fw[r]);
      double* zr = zs[r];
      for (std::size_t i = 0; i < body; i += 4) {
        __m256d zi = _mm256_fmadd_pd(gw, _mm256_loadu_pd(w + i), _mm256_loadu_pd(zr + i));
        _mm256_storeu_pd(zr + i, _mm256_fmadd_pd(gu, _mm256_loadu_pd(u + i), zi));
      }
      for (std::size_t i = body; i < len; ++i) zr[i] += fw[r] * w[i] + fu[r] * u[i];
    }
  }
  if (c < m) {
    reflect(w + 1, len - 1, tw, z + c * ld + 1, ld, m - c);
    reflect(u, len, tu, z + c * ld, ld, m - c);
  }
}
#endif

// Below this many rows a column pair's set-up costs more than the vector
// unit saves.
const std::size_t wide_rows_from = 8;

// Columns of the reduction between two reads of the stage's stop flag: at
// order 1000 under ten milliseconds of it.
const std::size_t stop_every = 32;

}  // namespace

HouseholderTridiagonal::HouseholderTridiagonal(int n)
    : n(n), a(static_cast<std::size_t>(n) * n), diag(std::max(n, 1)),
      off(std::max(n, 1)), tau(std::max(n, 1)), y(n), w(n) {}

bool HouseholderTridiagonal::reduce(const double* c, bool stoppable) {
  const std::size_t nn = n;
  double big = 0;
  for (std::size_t k = 0; k < nn; ++k)
    for (std::size_t i = k; i < nn; ++i) {
      const double e = c[i + k * nn];
      if (!std::isfinite(e)) return false;
      big = std::max(big, std::fabs(e));
      a[i + k * nn] = e;
    }
  int e = 0;
  if (big > 0) std::frexp(big, &e);
  e = std::max(e, -1022);
  factor = std::ldexp(1.0, -e);
  if (factor != 1)
    for (std::size_t k = 0; k < nn; ++k)
      for (std::size_t i = k; i < nn; ++i) a[i + k * nn] *= factor;
  return reduce_loaded(stoppable);
}

bool HouseholderTridiagonal::reduce_loaded(bool stoppable) {
  // Column j: the pending update (reflector j - 1's) reaches column j, whose
  // reflector j is then formed; one pass over columns j + 1.. applies the
  // pending update there and multiplies by reflector j. Each reflector is
  // kept where it was formed, under the diagonal of column j, with its
  // leading 1 written out.
  const std::size_t nn = n;
  const bool wide = dense::wide_kernels();
  std::fill(w.begin(), w.end(), 0.0);
  const double* p = w.data();  // the pending update's reflector (none: 0)
  for (std::size_t j = 0; j < nn; ++j) {
    if (stoppable && j % stop_every == 0 && stage_stopping()) return false;
    double* col = a.data() + j * nn;
    for (std::size_t i = j; i < nn; ++i)
      col[i] -= p[i] * w[j] + w[i] * p[j];
    diag[j] = col[j];
    if (j + 1 == nn) break;
    if (j + 2 == nn) {
      off[j] = col[j + 1];
      tau[j] = 0;
      continue;
    }
    int len = static_cast<int>(nn - j - 1), inc = 1;
    double t = 0;
    F77_CALL(dlarfg)(&len, col + j + 1, col + j + 2, &inc, &t);
    off[j] = col[j + 1];
    col[j + 1] = 1;
    tau[j] = t;
    const double* u = col;

    std::fill(y.begin() + j + 1, y.end(), 0.0);
    std::size_t k = j + 1;
    for (; k + 2 <= nn; k += 2) {
      double* c0 = a.data() + k * nn;
      double* c1 = c0 + nn;
      // Rows k and k + 1 of the two columns: the 2 x 2 diagonal block.
      c0[k] -= 2 * p[k] * w[k];
      c0[k + 1] -= p[k + 1] * w[k] + w[k + 1] * p[k];
      c1[k + 1] -= 2 * p[k + 1] * w[k + 1];
      PairPass s{nn - k - 2, c0 + k + 2, c1 + k + 2, p + k + 2, w.data() + k + 2,
                 u + k + 2, y.data() + k + 2,
                 {p[k], p[k + 1]}, {w[k], w[k + 1]}, {u[k], u[k + 1]}};
      double sums[2];
#if defined(QUINTAREL_WIDE_KERNELS)
      if (wide && s.len >= wide_rows_from) pair_pass_wide(s, sums);
      else pair_pass(s, sums);
#else
      (void)wide;
      pair_pass(s, sums);
#endif
      y[k] += c0[k] * u[k] + c0[k + 1] * u[k + 1] + sums[0];
      y[k + 1] += c0[k + 1] * u[k] + c1[k + 1] * u[k + 1] + sums[1];
    }
    if (k < nn) {
      double* c0 = a.data() + k * nn;
      c0[k] -= 2 * p[k] * w[k];
      PairPass s{nn - k - 1, c0 + k + 1, nullptr, p + k + 1, w.data() + k + 1,
                 u + k + 1, y.data() + k + 1,
                 {p[k], 0}, {w[k], 0}, {u[k], 0}};
      y[k] += c0[k] * u[k] + single_pass(s);
    }
    // w = t y - (t^2 / 2)(y'u) u: A - u w' - w u' is the reflected block.
    double yu = 0;
    for (std::size_t i = j + 1; i < nn; ++i) yu += y[i] * u[i];
    const double half = -0.5 * t * t * yu;
    for (std::size_t i = j + 1; i < nn; ++i) w[i] = t * y[i] + half * u[i];
    p = u;
  }
  // The diagonal lives in diag; zeros in its place make each reflector's
  // column, read from the diagonal on, its vector shifted down a row, which
  // the back-transformation takes two reflectors at a time by.
  for (std::size_t j = 0; j < nn; ++j) a[j + j * nn] = 0;
  return true;
}

void HouseholderTridiagonal::back_transform(double* z, std::size_t ld,
                                            int m) const {
  // Q = H_0 H_1 ... H_{n-3}; the matrix's vectors are Q times the
  // tridiagonal matrix's, the last reflector applied first. With the
  // 256-bit unit, reflectors long enough for it go two at a time, reflector
  // j + 1 read as column j + 1 of a from row j + 1, whose diagonal element
  // the reduction left 0. The pairs are fixed by n alone.
  const std::size_t nn = n;
  const bool wide = dense::wide_kernels();
  for (std::size_t j = nn >= 3 ? nn - 2 : 0; j > 0;) {
#if defined(QUINTAREL_WIDE_KERNELS)
    if (wide && j >= 2 && nn - (j - 2) - 1 >= wide_rows_from) {
      const std::size_t i = j - 2, len = nn - i - 1;
      const double* u = a.data() + i * nn + i + 1;
      const double* w = a.data() + (i + 1) * nn + i + 1;
      const double uw = dense::dot(u, w, len);
      reflect_two_wide(u, w, len, tau[i], tau[i + 1], uw, z + i + 1, ld, m);
      j -= 2;
      continue;
    }
#else
    (void)wide;
#endif
    --j;
    const double t = tau[j];
    if (t == 0) continue;
    const double* v = a.data() + j * nn + j + 1;
    const std::size_t len = nn - j - 1;
    double* zj = z + j + 1;
#if defined(QUINTAREL_WIDE_KERNELS)
    if (wide && len >= wide_rows_from) {
      reflect_wide(v, len, t, zj, ld, m);
      continue;
    }
#endif
    reflect(v, len, t, zj, ld, m);
  }
}

}  // namespace quintarel
