#include "pcr/product.h"

#include <cmath>
#include <cstring>
#include <random>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quintarel {

namespace {

// Rows i0 .. i0 + rows - 1 and columns j0 .. j0 + cols - 1 of out, summed
// over l in order: the element's running sum starts at +0, as dgemm's
// zeroed C does, and takes one product and one addition per l.
void tile_scalar(const double* a, const double* v, double* out,
                 arma::uword n, arma::uword i0, arma::uword rows,
                 arma::uword j0, arma::uword cols) {
  for (arma::uword j = j0; j < j0 + cols; ++j)
    for (arma::uword i = i0; i < i0 + rows; ++i) {
      double c = 0;
      for (arma::uword l = 0; l < n; ++l) {
        const double t = v[l + j * n];
        const double p = t * a[i + l * n];
        c = c + p;
      }
      out[i + j * n] = c;
    }
}

}  // namespace

void ordered_product(const arma::mat& a, const arma::mat& v, arma::mat& out) {
  const arma::uword n = a.n_rows;
  const double* pa = a.memptr();
  const double* pv = v.memptr();
  double* po = out.memptr();
  arma::uword j = 0;
#if defined(__SSE2__)
  // Four rows by four columns at a time: eight accumulators of two lanes,
  // each lane one element of out, so the order per element is unchanged.
  for (; j + 4 <= n; j += 4) {
    arma::uword i = 0;
    for (; i + 4 <= n; i += 4) {
      __m128d c00 = _mm_setzero_pd(), c01 = _mm_setzero_pd();
      __m128d c10 = _mm_setzero_pd(), c11 = _mm_setzero_pd();
      __m128d c20 = _mm_setzero_pd(), c21 = _mm_setzero_pd();
      __m128d c30 = _mm_setzero_pd(), c31 = _mm_setzero_pd();
      for (arma::uword l = 0; l < n; ++l) {
        const double* al = pa + i + l * n;
        const __m128d a0 = _mm_loadu_pd(al), a1 = _mm_loadu_pd(al + 2);
        const __m128d t0 = _mm_set1_pd(pv[l + j * n]);
        const __m128d t1 = _mm_set1_pd(pv[l + (j + 1) * n]);
        const __m128d t2 = _mm_set1_pd(pv[l + (j + 2) * n]);
        const __m128d t3 = _mm_set1_pd(pv[l + (j + 3) * n]);
        c00 = _mm_add_pd(c00, _mm_mul_pd(t0, a0));
        c01 = _mm_add_pd(c01, _mm_mul_pd(t0, a1));
        c10 = _mm_add_pd(c10, _mm_mul_pd(t1, a0));
        c11 = _mm_add_pd(c11, _mm_mul_pd(t1, a1));
        c20 = _mm_add_pd(c20, _mm_mul_pd(t2, a0));
        c21 = _mm_add_pd(c21, _mm_mul_pd(t2, a1));
        c30 = _mm_add_pd(c30, _mm_mul_pd(t3, a0));
        c31 = _mm_add_pd(c31, _mm_mul_pd(t3, a1));
      }
      double* o = po + i + j * n;
      _mm_storeu_pd(o, c00);
      _mm_storeu_pd(o + 2, c01);
      _mm_storeu_pd(o + n, c10);
      _mm_storeu_pd(o + n + 2, c11);
      _mm_storeu_pd(o + 2 * n, c20);
      _mm_storeu_pd(o + 2 * n + 2, c21);
      _mm_storeu_pd(o + 3 * n, c30);
      _mm_storeu_pd(o + 3 * n + 2, c31);
    }
    tile_scalar(pa, pv, po, n, i, n - i, j, 4);
  }
#endif
  tile_scalar(pa, pv, po, n, 0, n, j, n - j);
}

bool ordered_product_matches_blas() {
  static const bool matches = [] {
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> kind(0, 19);
    // Orders around the kernel's tile edges, and values of mixed magnitude
    // and sign, with zeros of both signs, so that any other association or
    // a fused multiply-add changes some bit.
    for (arma::uword n : {5u, 6u, 7u, 8u, 9u, 13u, 33u, 64u}) {
      for (int round = 0; round < 3; ++round) {
        arma::mat a(n, n), v(n, n);
        for (double* m : {a.memptr(), v.memptr()})
          for (arma::uword e = 0; e < n * n; ++e) {
            const int k = kind(rng);
            m[e] = k == 0 ? 0.0 : k == 1 ? -0.0
                 : std::ldexp(unit(rng), exponent(rng));
          }
        const arma::mat blas = a * v;
        arma::mat own(n, n);
        ordered_product(a, v, own);
        if (std::memcmp(blas.memptr(), own.memptr(), n * n * sizeof(double)))
          return false;
      }
    }
    return true;
  }();
  return matches;
}

}  // namespace quintarel
