#include <algorithm>
#include <cmath>
#include "eigen/dense.h"
#if defined(__SSE2__)
#include <emmintrin.h>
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
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d x0 = _mm_set1_pd(b0[0]), x1 = _mm_set1_pd(b0[1]),
                x2 = _mm_set1_pd(b0[2]), x3 = _mm_set1_pd(b0[3]);
  const __m128d y0 = _mm_set1_pd(b1[0]), y1 = _mm_set1_pd(b1[1]),
                y2 = _mm_set1_pd(b1[2]), y3 = _mm_set1_pd(b1[3]);
  for (; i + 2 <= n; i += 2) {
    const __m128d v0 = _mm_loadu_pd(a0 + i), v1 = _mm_loadu_pd(a1 + i),
                  v2 = _mm_loadu_pd(a2 + i), v3 = _mm_loadu_pd(a3 + i);
    __m128d s = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x0, v0), _mm_mul_pd(x1, v1)),
                           _mm_add_pd(_mm_mul_pd(x2, v2), _mm_mul_pd(x3, v3)));
    __m128d t = _mm_add_pd(_mm_add_pd(_mm_mul_pd(y0, v0), _mm_mul_pd(y1, v1)),
                           _mm_add_pd(_mm_mul_pd(y2, v2), _mm_mul_pd(y3, v3)));
    _mm_storeu_pd(c0 + i, _mm_add_pd(_mm_loadu_pd(c0 + i), s));
    _mm_storeu_pd(c1 + i, _mm_add_pd(_mm_loadu_pd(c1 + i), t));
  }
#endif
  for (; i < n; ++i) {
    c0[i] += (b0[0] * a0[i] + b0[1] * a1[i]) + (b0[2] * a2[i] + b0[3] * a3[i]);
    c1[i] += (b1[0] * a0[i] + b1[1] * a1[i]) + (b1[2] * a2[i] + b1[3] * a3[i]);
  }
}

}  // namespace

void multiply(std::size_t n, std::size_t k, std::size_t m, const double* a,
              const double* b, double* c) {
  // Panels of 64 columns of A stay in the level-2 cache while every column
  // of C passes over them. The order of the terms depends on the sizes only.
  const std::size_t panel = 64;
  std::fill(c, c + n * m, 0.0);
  for (std::size_t l0 = 0; l0 < k; l0 += panel) {
    const std::size_t l1 = std::min(k, l0 + panel);
    for (std::size_t j = 0; j < m; j += 2) {
      const double* bj = b + j * k;
      double* cj = c + j * n;
      std::size_t l = l0;
      if (j + 1 < m) {
        for (; l + 4 <= l1; l += 4) {
          const double* a0 = a + l * n;
          four_by_two(n, a0, a0 + n, a0 + 2 * n, a0 + 3 * n, bj + l,
                      bj + k + l, cj, cj + n);
        }
        for (; l < l1; ++l) {
          axpy(bj[l], a + l * n, cj, n);
          axpy(bj[k + l], a + l * n, cj + n, n);
        }
      } else {
        for (; l < l1; ++l) axpy(bj[l], a + l * n, cj, n);
      }
    }
  }
}

void multiply_tn(std::size_t n, std::size_t k, std::size_t m, const double* a,
                 const double* b, double* c) {
  for (std::size_t j = 0; j < m; ++j)
    for (std::size_t i = 0; i < k; ++i)
      c[i + j * k] = dot(a + i * n, b + j * n, n);
}

bool orthonormalise(std::size_t n, std::size_t m, double* v) {
  for (std::size_t j = 0; j < m; ++j) {
    double* vj = v + j * n;
    const double before = std::sqrt(dot(vj, vj, n));
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < j; ++i) {
        const double* vi = v + i * n;
        axpy(-dot(vi, vj, n), vi, vj, n);
      }
      const double after = std::sqrt(dot(vj, vj, n));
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
