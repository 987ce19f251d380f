/*
 * Dense column-major kernels: matrix products, groups of dot products, elementwise ratios, sums
 * over poles and Gram-Schmidt. Those with a 256-bit twin ask wide_kernels() at run time, some also
 * a size threshold, and otherwise run a portable body. multiply() builds its result from the
 * four-column kernels and axpy, and multiply_shared() cuts the columns of the result into parts
 * that each go through multiply(). Wide and plain kernels can round differently, so which one runs
 * must depend on the sizes and the processor, not on how work was divided.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "eigen/solvers/dense.h"
#include "host/parallel.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The 256-bit kernels are compiled for AVX2 and FMA alone, whatever the
// flags of the rest of the package, and chosen at run time: packages are
// built for the oldest processors of an architecture, while the vector
// width doubles the speed of the products that dominate an update.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
// Guards both the definitions of the wide kernels and every call to them, so other compilers and
// architectures build the portable bodies alone.
#define QUINTAREL_WIDE_KERNELS 1
#endif

namespace quintarel {
namespace dense {

namespace {


// c0 += A4 b0, c1 += A4 b1 over rows [0, n), A4 four columns of A: each pair
// of rows of A is loaded once for two columns of C. The packed form needs
// only SSE2, which every x86-64 processor has; elsewhere the plain loop.
void four_by_two(std::size_t n, const double* __restrict a0,
                 const double* __restrict a1, const double* __restrict a2,
                 const double* __restrict a3, const double* b0,
                 const double* b1, double* __restrict c0,
                 double* __restrict c1) {
  // Shared by both loops: the packed loop leaves i at the first row it did not handle, or at 0
  // where it is not compiled, and the plain loop goes on from there.
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d x0 = _mm_set1_pd(b0[0]), x1 = _mm_set1_pd(b0[1]),
                x2 = _mm_set1_pd(b0[2]), x3 = _mm_set1_pd(b0[3]);
  const __m128d y0 = _mm_set1_pd(b1[0]), y1 = _mm_set1_pd(b1[1]),
                y2 = _mm_set1_pd(b1[2]), y3 = _mm_set1_pd(b1[3]);
  for (; i + 2 <= n; i += 2) {
    const __m128d v0 = _mm_loadu_pd(a0 + i), v1 = _mm_loadu_pd(a1 + i),
                  v2 = _mm_loadu_pd(a2 + i), v3 = _mm_loadu_pd(a3 + i);
    // Products are added in the pairs (0, 1) and (2, 3), as in the plain loop below;
    // floating-point sums depend on grouping, so the two should change together.
    __m128d s = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x0, v0), _mm_mul_pd(x1, v1)),
                           _mm_add_pd(_mm_mul_pd(x2, v2), _mm_mul_pd(x3, v3)));
    __m128d t = _mm_add_pd(_mm_add_pd(_mm_mul_pd(y0, v0), _mm_mul_pd(y1, v1)),
                           _mm_add_pd(_mm_mul_pd(y2, v2), _mm_mul_pd(y3, v3)));
    _mm_storeu_pd(c0 + i, _mm_add_pd(_mm_loadu_pd(c0 + i), s));
    _mm_storeu_pd(c1 + i, _mm_add_pd(_mm_loadu_pd(c1 + i), t));
  }
#endif
  // At most one row is left after the packed loop: with n = 5 it does rows 0 to 3 and this does
  // row 4.
  for (; i < n; ++i) {
    c0[i] += (b0[0] * a0[i] + b0[1] * a1[i]) + (b0[2] * a2[i] + b0[3] * a3[i]);
    c1[i] += (b1[0] * a0[i] + b1[1] * a1[i]) + (b1[2] * a2[i] + b1[3] * a3[i]);
  }
}

// c0 += A4 b0: the last column of an odd count.
void four_by_one(std::size_t n, const double* __restrict a0,
                 const double* __restrict a1, const double* __restrict a2,
                 const double* __restrict a3, const double* b0,
                 double* __restrict c0) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d x0 = _mm_set1_pd(b0[0]), x1 = _mm_set1_pd(b0[1]),
                x2 = _mm_set1_pd(b0[2]), x3 = _mm_set1_pd(b0[3]);
  for (; i + 2 <= n; i += 2) {
    __m128d s = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(x0, _mm_loadu_pd(a0 + i)),
                   _mm_mul_pd(x1, _mm_loadu_pd(a1 + i))),
        _mm_add_pd(_mm_mul_pd(x2, _mm_loadu_pd(a2 + i)),
                   _mm_mul_pd(x3, _mm_loadu_pd(a3 + i))));
    _mm_storeu_pd(c0 + i, _mm_add_pd(_mm_loadu_pd(c0 + i), s));
  }
#endif
  for (; i < n; ++i)
    c0[i] += (b0[0] * a0[i] + b0[1] * a1[i]) + (b0[2] * a2[i] + b0[3] * a3[i]);
}

#if defined(QUINTAREL_WIDE_KERNELS)
// The same update as four_by_two, four rows at a time. It may be called only after wide_kernels()
// has agreed, as a processor without AVX2 and FMA cannot execute it.
__attribute__((target("avx2,fma"))) void four_by_two_wide(
    std::size_t n, const double* __restrict a0, const double* __restrict a1,
    const double* __restrict a2, const double* __restrict a3,
    const double* b0, const double* b1, double* __restrict c0,
    double* __restrict c1) {
  std::size_t i = 0;
  const __m256d x0 = _mm256_set1_pd(b0[0]), x1 = _mm256_set1_pd(b0[1]),
                x2 = _mm256_set1_pd(b0[2]), x3 = _mm256_set1_pd(b0[3]);
  const __m256d y0 = _mm256_set1_pd(b1[0]), y1 = _mm256_set1_pd(b1[1]),
                y2 = _mm256_set1_pd(b1[2]), y3 = _mm256_set1_pd(b1[3]);
  for (; i + 4 <= n; i += 4) {
    const __m256d v0 = _mm256_loadu_pd(a0 + i), v1 = _mm256_loadu_pd(a1 + i),
                  v2 = _mm256_loadu_pd(a2 + i), v3 = _mm256_loadu_pd(a3 + i);
    // The accumulators start from C and absorb one product after another, each step rounded once.
    // The tail adds its four products first and then C, so the last bits of a row can depend on
    // which loop takes it; that is fixed by n alone, hence the same for every column.
    __m256d s = _mm256_fmadd_pd(x0, v0, _mm256_loadu_pd(c0 + i));
    __m256d t = _mm256_fmadd_pd(y0, v0, _mm256_loadu_pd(c1 + i));
    s = _mm256_fmadd_pd(x1, v1, s);
    t = _mm256_fmadd_pd(y1, v1, t);
    s = _mm256_fmadd_pd(x2, v2, s);
    t = _mm256_fmadd_pd(y2, v2, t);
    s = _mm256_fmadd_pd(x3, v3, s);
    t = _mm256_fmadd_pd(y3, v3, t);
    _mm256_storeu_pd(c0 + i, s);
    _mm256_storeu_pd(c1 + i, t);
  }
  // The last n mod 4 rows: rows 8 and 9 when n = 10.
  for (; i < n; ++i) {
    c0[i] += (b0[0] * a0[i] + b0[1] * a1[i]) + (b0[2] * a2[i] + b0[3] * a3[i]);
    c1[i] += (b1[0] * a0[i] + b1[1] * a1[i]) + (b1[2] * a2[i] + b1[3] * a3[i]);
  }
}

__attribute__((target("avx2,fma"))) void four_by_one_wide(
    std::size_t n, const double* __restrict a0, const double* __restrict a1,
    const double* __restrict a2, const double* __restrict a3,
    const double* b0, double* __restrict c0) {
  std::size_t i = 0;
  const __m256d x0 = _mm256_set1_pd(b0[0]), x1 = _mm256_set1_pd(b0[1]),
                x2 = _mm256_set1_pd(b0[2]), x3 = _mm256_set1_pd(b0[3]);
  for (; i + 4 <= n; i += 4) {
    __m256d s = _mm256_fmadd_pd(x0, _mm256_loadu_pd(a0 + i),
                                _mm256_loadu_pd(c0 + i));
    s = _mm256_fmadd_pd(x1, _mm256_loadu_pd(a1 + i), s);
    s = _mm256_fmadd_pd(x2, _mm256_loadu_pd(a2 + i), s);
    s = _mm256_fmadd_pd(x3, _mm256_loadu_pd(a3 + i), s);
    _mm256_storeu_pd(c0 + i, s);
  }
  for (; i < n; ++i)
    c0[i] += (b0[0] * a0[i] + b0[1] * a1[i]) + (b0[2] * a2[i] + b0[3] * a3[i]);
}

// For each j, psi[j] is the sum over i != j of w[i] / ((d[i] - d[j]) - mu[j]), and dpsi[j] the
// same sum with the denominator squared, which is the derivative of psi[j] in mu[j]. Four values
// of j advance together through all m poles.
__attribute__((target("avx2,fma"))) void pole_sums_wide(
    const double* d, const double* w, const double* mu, std::size_t m,
    double* psi, double* dpsi) {
  const __m256d one = _mm256_set1_pd(1.0), minus_one = _mm256_set1_pd(-1.0);
  const __m256d zero = _mm256_setzero_pd();
  // There is no scalar tail: the last group is a full one, so d, mu, psi and dpsi need room up to
  // the next multiple of 4. With m = 6, entries 6 and 7 are read and written too.
  for (std::size_t j0 = 0; j0 < m; j0 += 4) {
    const __m256d dj = _mm256_loadu_pd(d + j0), muj = _mm256_loadu_pd(mu + j0);
    const double base = static_cast<double>(j0);
    // _mm256_set_pd takes the highest lane first, so lane 0 stands for j0. Indices are compared as
    // doubles, which hold them exactly.
    const __m256d lane = _mm256_set_pd(base + 3, base + 2, base + 1, base);
    __m256d s = zero, ds = zero;
    for (std::size_t i = 0; i < m; ++i) {
      const __m256d own =
          _mm256_cmp_pd(lane, _mm256_set1_pd(static_cast<double>(i)), _CMP_EQ_OQ);
      // The poles are subtracted from each other before mu. Forming d[j] + mu[j] first would lose
      // a small offset: 1 + 1e-20 rounds to 1.
      __m256d den =
          _mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(d[i]), dj), muj);
      // In the lane where i equals j the denominator is only -mu[j], possibly 0. Setting it to -1
      // keeps t finite; zeroing wt alone would not do, as 0 times an infinite t is NaN and would
      // spoil ds.
      den = _mm256_blendv_pd(den, minus_one, own);
      const __m256d t = _mm256_div_pd(one, den);
      const __m256d wt =
          _mm256_blendv_pd(_mm256_mul_pd(_mm256_set1_pd(w[i]), t), zero, own);
      s = _mm256_add_pd(s, wt);
      ds = _mm256_fmadd_pd(wt, t, ds);
    }
    _mm256_storeu_pd(psi + j0, s);
    _mm256_storeu_pd(dpsi + j0, ds);
  }
}

// Elements are independent and each takes one subtraction, one division and one multiplication,
// all rounded separately, so the packed loop gives the same numbers as the plain one.
__attribute__((target("avx2,fma"))) void scale_by_ratios_wide(
    double* w, const double* num, const double* d, double shift,
    std::size_t n) {
  const __m256d s = _mm256_set1_pd(shift);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d r = _mm256_div_pd(_mm256_loadu_pd(num + i),
                                    _mm256_sub_pd(_mm256_loadu_pd(d + i), s));
    _mm256_storeu_pd(w + i, _mm256_mul_pd(_mm256_loadu_pd(w + i), r));
  }
  for (; i < n; ++i) w[i] *= num[i] / (d[i] - shift);
}

// The quotients match the plain loop's, but their squares are gathered in four partial sums, so
// the returned total may differ from it in the last bits.
__attribute__((target("avx2,fma"))) double divide_sum_squares_wide(
    double* out, const double* num, const double* den, std::size_t n) {
  __m256d acc = _mm256_setzero_pd();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d q =
        _mm256_div_pd(_mm256_loadu_pd(num + i), _mm256_loadu_pd(den + i));
    _mm256_storeu_pd(out + i, q);
    acc = _mm256_fmadd_pd(q, q, acc);
  }
  // With n = 10, lane 0 holds the squares of quotients 0 and 4, lane 1 those of 1 and 5, and so
  // on; quotients 8 and 9 are added by the loop below.
  double lanes[4];
  _mm256_storeu_pd(lanes, acc);
  double s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; i < n; ++i) {
    out[i] = num[i] / den[i];
    s += out[i] * out[i];
  }
  return s;
}
#endif

}  // namespace

// Multiplies each w[i] by num[i] / (d[i] - shift) in place. Nothing here tests for a shift equal
// to some d[i], which would divide by zero, so the caller has to keep them apart.
void scale_by_ratios(double* w, const double* num, const double* d,
                     double shift, std::size_t n) {
#if defined(QUINTAREL_WIDE_KERNELS)
  if (n >= wide_divisions_from && wide_kernels()) {
    scale_by_ratios_wide(w, num, d, shift, n);
    return;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) w[i] *= num[i] / (d[i] - shift);
}

// Writes num / den to out and returns the squared norm of out, 0 when n is 0. Each element is read
// before its place is written, so out may be num or den itself.
double divide_sum_squares(double* out, const double* num, const double* den,
                          std::size_t n) {
#if defined(QUINTAREL_WIDE_KERNELS)
  if (n >= wide_divisions_from && wide_kernels())
    return divide_sum_squares_wide(out, num, den, n);
#endif
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = num[i] / den[i];
    s += out[i] * out[i];
  }
  return s;
}

// out[j] is the dot product of x with column j of y, whose columns lie ld apart. Four columns
// share a pass over x, but each keeps a single sum running from l = 0 upwards, so a column's terms
// are added in the same order in a group of four as alone.
void dots_in_order(const double* x, const double* y, std::size_t ld,
                   std::size_t len, std::size_t m, double* out) {
  std::size_t j = 0;
  for (; j + 4 <= m; j += 4) {
    const double *y0 = y + j * ld, *y1 = y0 + ld, *y2 = y1 + ld, *y3 = y2 + ld;
    double d0 = 0, d1 = 0, d2 = 0, d3 = 0;
    for (std::size_t l = 0; l < len; ++l) {
      d0 += y0[l] * x[l];
      d1 += y1[l] * x[l];
      d2 += y2[l] * x[l];
      d3 += y3[l] * x[l];
    }
    out[j] = d0;
    out[j + 1] = d1;
    out[j + 2] = d2;
    out[j + 3] = d3;
  }
  // The last m mod 4 columns; with len = 0 they get 0, as the grouped ones do.
  for (; j < m; ++j) {
    const double* yj = y + j * ld;
    double d = 0;
    for (std::size_t l = 0; l < len; ++l) d += yj[l] * x[l];
    out[j] = d;
  }
}

// The portable body computes the sums described at pole_sums_wide one j at a time, and skips the
// term i == j instead of masking it.
void pole_sums(const double* d, const double* w, const double* mu,
               std::size_t m, double* psi, double* dpsi) {
#if defined(QUINTAREL_WIDE_KERNELS)
  if (wide_kernels()) {
    pole_sums_wide(d, w, mu, m, psi, dpsi);
    return;
  }
#endif
  for (std::size_t j = 0; j < m; ++j) {
    const double dj = d[j], at = mu[j];
    double s = 0, ds = 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (i == j) continue;
      const double t = 1 / ((d[i] - dj) - at), wt = w[i] * t;
      s += wt;
      ds += wt * t;
    }
    psi[j] = s;
    dpsi[j] = ds;
  }
}

// C = A B with A n x k, B k x m and C n x m, all stored without gaps between columns. C is
// overwritten and must not overlap A or B.
void multiply(std::size_t n, std::size_t k, std::size_t m, const double* a,
              const double* b, double* c) {
  // Panels of 64 columns of A stay in the level-2 cache while every column
  // of C passes over them. The order of the terms depends on the sizes (and
  // the kernel, see wide_kernels) only.
  const std::size_t panel = 64;
  typedef void (*Kernel)(std::size_t, const double*, const double*,
                         const double*, const double*, const double*,
                         const double*, double*, double*);
  typedef void (*OneKernel)(std::size_t, const double*, const double*,
                            const double*, const double*, const double*,
                            double*);
  Kernel four_by_two_kernel = four_by_two;
  OneKernel four_by_one_kernel = four_by_one;
#if defined(QUINTAREL_WIDE_KERNELS)
  // Tested on n, not on m: multiply_shared() passes fewer columns per call, and a test on m could
  // give a part another kernel than the whole product.
  if (n >= wide_products_from && wide_kernels()) {
    four_by_two_kernel = four_by_two_wide;
    four_by_one_kernel = four_by_one_wide;
  }
#endif
  // The kernels and axpy only add to C, so it starts from zero; with k = 0 this is the whole
  // result.
  std::fill(c, c + n * m, 0.0);
  for (std::size_t l0 = 0; l0 < k; l0 += panel) {
    // With k = 70 the panels are columns 0 to 63 and 64 to 69; in the second, one kernel call
    // takes 64 to 67 and axpy takes 68 and 69.
    const std::size_t l1 = std::min(k, l0 + panel);
    for (std::size_t j = 0; j < m; j += 2) {
      const double* bj = b + j * k;
      double* cj = c + j * n;
      std::size_t l = l0;
      if (j + 1 < m) {
        for (; l + 4 <= l1; l += 4) {
          const double* a0 = a + l * n;
          // Column j + 1 of B starts k numbers after column j, hence bj + k + l.
          four_by_two_kernel(n, a0, a0 + n, a0 + 2 * n, a0 + 3 * n, bj + l,
                             bj + k + l, cj, cj + n);
        }
        for (; l < l1; ++l) {
          axpy(bj[l], a + l * n, cj, n);
          axpy(bj[k + l], a + l * n, cj + n, n);
        }
      } else {
        for (; l + 4 <= l1; l += 4) {
          const double* a0 = a + l * n;
          four_by_one_kernel(n, a0, a0 + n, a0 + 2 * n, a0 + 3 * n, bj + l,
                             cj);
        }
        for (; l < l1; ++l) axpy(bj[l], a + l * n, cj, n);
      }
    }
  }
}

void multiply_shared(std::size_t n, std::size_t k, std::size_t m,
                     const double* a, const double* b, double* c) {
  // A part must be worth a few wake-ups of a waiting thread (tens of
  // microseconds each): about a million multiply-adds.
  const double work = static_cast<double>(n) * k * m;
  // The product is formed in double, so large sizes cannot wrap around. Orders n = k = m = 100
  // give 1e6 and stay on this thread; 200 gives 8e6 and is shared.
  if (work < 2e6 || m < 4) {
    multiply(n, k, m, a, b, c);
    return;
  }
  // Parts start at even columns: multiply() takes the columns in pairs from
  // the first, so each column meets the same kernel as in one call.
  std::size_t grain = (m + 7) / 8;
  // Rounds an odd grain up to even: m = 20 gives 3, then 4.
  grain += grain & 1;
  // A part reads all of A but writes only columns j0 to j1 - 1 of C, so parts need no lock among
  // themselves.
  share_in_stage(m, grain, [&](std::size_t j0, std::size_t j1) {
    multiply(n, k, j1 - j0, a, b + j0 * k, c + j0 * n);
  });
}

// C = A'B with A n x k, B n x m and C k x m. Each entry is assigned from one dot product, so C
// needs no clearing.
void multiply_tn(std::size_t n, std::size_t k, std::size_t m, const double* a,
                 const double* b, double* c) {
  for (std::size_t j = 0; j < m; ++j)
    for (std::size_t i = 0; i < k; ++i)
      c[i + j * k] = dot(a + i * n, b + j * n, n);
}

// Gram-Schmidt in place, left to right: each column loses its components along the finished
// columns before it and is scaled to unit length. On false, columns before the failing one are
// orthonormal, while that one may be partly reduced and later ones are untouched.
bool orthonormalise(std::size_t n, std::size_t m, double* v,
                    bool stoppable) {
  for (std::size_t j = 0; j < m; ++j) {
    // A stop also returns false, so with stoppable set the result alone does not tell a stop from
    // a dependent column.
    if (stoppable && stage_stopping()) return false;
    double* vj = v + j * n;
    const double before = std::sqrt(dot(vj, vj, n));
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < j; ++i) {
        const double* vi = v + i * n;
        // The dot product uses vj as already reduced by the earlier columns, not its original
        // values, which limits the build-up of rounding error.
        axpy(-dot(vi, vj, n), vi, vj, n);
      }
      const double after = std::sqrt(dot(vj, vj, n));
      // Written as a negation so that NaN fails as well as zero; dividing by such a norm would
      // spread NaN or infinity.
      if (!(after > 0) || !std::isfinite(after)) return false;
      // A second pass only where cancellation took more than half the norm:
      // otherwise one pass leaves the column orthogonal to working accuracy.
      if (pass == 1 || after > 0.5 * before) {
        const double s = 1.0 / after;
        for (std::size_t i = 0; i < n; ++i) vj[i] *= s;
        break;
      }
    }
  }
  return true;
}

}  // namespace dense
}  // namespace quintarel
