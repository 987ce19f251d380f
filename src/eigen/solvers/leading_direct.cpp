#define USE_FC_LEN_T
#include <R_ext/Lapack.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#ifndef FCONE
#define FCONE
#endif
#include "eigen/solvers/dense.h"
#include "eigen/solvers/tridiagonal.h"
#include "eigen/solvers/leading_direct.h"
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
#endif

// Below this many rows a column pair's set-up costs more than the vector
// unit saves.
const std::size_t wide_rows_from = 8;

}  // namespace

LeadingDirect::LeadingDirect(int n, int most)
    : n(n), most(std::max(1, std::min(n, most))),
      a(static_cast<std::size_t>(n) * n), diag(n), off(std::max(n, 1)),
      tau(std::max(n, 1)), y(n), w(n), lambda(this->most), found(n),
      z(static_cast<std::size_t>(n) * this->most),
      zt(static_cast<std::size_t>(n) * this->most),
      work(5 * static_cast<std::size_t>(std::max(n, 1))), spare(6 * static_cast<std::size_t>(std::max(n, 1))),
      iblock(n),
      isplit(n), iwork(3 * static_cast<std::size_t>(std::max(n, 1))),
      ifail(this->most), order(this->most) {}

bool LeadingDirect::compute(const double* c, int m) {
  if (m < 1 || m > most || n == 0) return false;
  const std::size_t nn = n;
  // The lower triangle, checked.
  double big = 0;
  for (std::size_t k = 0; k < nn; ++k)
    for (std::size_t i = k; i < nn; ++i) {
      const double e = c[i + k * nn];
      if (!std::isfinite(e)) return false;
      big = std::max(big, std::fabs(e));
      a[i + k * nn] = e;
    }
  // Scaled by the power of two that brings the largest element into
  // [1/2, 1) (eigen/solvers/scaling.h): the reduction neither overflows nor
  // loses the small elements to underflow, and the same matrix times 2^k
  // gives the same vectors and values times 2^k, bit for bit.
  int e = 0;
  if (big > 0) std::frexp(big, &e);
  e = std::max(e, -1022);
  scale = std::ldexp(1.0, -e);
  if (scale != 1)
    for (std::size_t k = 0; k < nn; ++k)
      for (std::size_t i = k; i < nn; ++i) a[i + k * nn] *= scale;

  reduce();
  if (!tridiagonal_pairs(m) && !tridiagonal_pairs_by_qr(m)) return false;
  back_transform(m);
  for (int j = 0; j < m; ++j) lambda[j] /= scale;
  return true;
}

void LeadingDirect::reduce() {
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
}

bool LeadingDirect::tridiagonal_pairs(int m) {
  int count = m, info = 0;
  if (largest_tridiagonal_values(n, diag.data(), off.data(), m, found.data(), spare)) {
    if (!tridiagonal_vectors(n, diag.data(), off.data(), m, found.data(), zt.data(),
                             spare)) {
      // One block: dstein reads the values in ascending order with their
      // block numbers and the block's end.
      std::fill(iblock.begin(), iblock.begin() + m, 1);
      isplit[0] = n;
      F77_CALL(dstein)(&n, diag.data(), off.data(), &count, found.data(),
                       iblock.data(), isplit.data(), zt.data(), &n, work.data(),
                       iwork.data(), ifail.data(), &info);
      if (info != 0) return false;
    }
  } else {
    const char range = 'I', order_by = 'B';
    const double none = 0, abstol = 0;
    int il = n - m + 1, iu = n, nsplit = 0;
    F77_CALL(dstebz)(&range, &order_by, &n, &none, &none, &il, &iu, &abstol,
                     diag.data(), off.data(), &count, &nsplit, found.data(),
                     iblock.data(), isplit.data(), work.data(), iwork.data(),
                     &info FCONE FCONE);
    if (info != 0 || count != m) return false;
    F77_CALL(dstein)(&n, diag.data(), off.data(), &count, found.data(),
                     iblock.data(), isplit.data(), zt.data(), &n, work.data(),
                     iwork.data(), ifail.data(), &info);
    if (info != 0) return false;
  }
  // The values come block by block, ascending within a block; the caller
  // wants them largest first.
  for (int j = 0; j < m; ++j) order[j] = j;
  std::stable_sort(order.begin(), order.begin() + m,
                   [this](int x, int y) { return found[x] > found[y]; });
  const std::size_t nn = n;
  for (int j = 0; j < m; ++j) {
    lambda[j] = found[order[j]];
    std::copy(zt.begin() + order[j] * nn, zt.begin() + (order[j] + 1) * nn,
              z.begin() + j * nn);
  }
  return true;
}

bool LeadingDirect::tridiagonal_pairs_by_qr(int m) {
  // Every pair of the tridiagonal matrix; rare enough that its n x n
  // workspace is made on first use.
  const std::size_t nn = n;
  qr.resize(nn * nn);
  if (work.size() < 2 * nn) work.resize(2 * nn);
  const char compz = 'I';
  int info = 0;
  F77_CALL(dsteqr)(&compz, &n, diag.data(), off.data(), qr.data(), &n,
                   work.data(), &info FCONE);
  if (info != 0) return false;
  for (int j = 0; j < m; ++j) {
    lambda[j] = diag[nn - 1 - j];
    std::copy(qr.begin() + (nn - 1 - j) * nn, qr.begin() + (nn - j) * nn,
              z.begin() + j * nn);
  }
  return true;
}

void LeadingDirect::back_transform(int m) {
  // Q = H_0 H_1 ... H_{n-3}; the matrix's vectors are Q times the
  // tridiagonal matrix's, the last reflector applied first.
  const std::size_t nn = n;
  const bool wide = dense::wide_kernels();
  for (std::size_t j = nn >= 3 ? nn - 2 : 0; j-- > 0;) {
    const double t = tau[j];
    if (t == 0) continue;
    const double* v = a.data() + j * nn + j + 1;
    const std::size_t len = nn - j - 1;
    double* zj = z.data() + j + 1;
#if defined(QUINTAREL_WIDE_KERNELS)
    if (wide && len >= wide_rows_from) {
      reflect_wide(v, len, t, zj, nn, m);
      continue;
    }
#else
    (void)wide;
#endif
    reflect(v, len, t, zj, nn, m);
  }
}

}  // namespace quintarel
