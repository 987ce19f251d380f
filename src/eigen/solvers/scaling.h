// Power-of-two scaling of a window's matrix into the range where the
// engines' arithmetic is exact.
//
// The engines square the elements of their matrices and vectors (norms,
// residuals, the secular equations): a covariance of data around 1e-100
// (elements 1e-200) has squares that underflow to zero, and one of data
// around 1e150 has squares that overflow. Scaled by 2^-e so that its
// largest diagonal element lies in [1/2, 1), every window reaches an engine
// in the same range whatever the units of the data. Multiplying by a power
// of two changes no bit of a normal number, so a matrix and the same matrix
// times 2^k reach the engine identical, and the results differ by exactly
// 2^k (eigenvalues) or not at all (eigenvectors). Header only: no state.
#ifndef QUINTAREL_EIGEN_SOLVERS_SCALING_H
#define QUINTAREL_EIGEN_SOLVERS_SCALING_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quintarel {
namespace scaling {

// The exponent e of the symmetric n x n matrix c (column-major, full or
// lower triangle): its largest diagonal magnitude times 2^-e lies in
// [1/2, 1). A positive semi-definite matrix has no element larger than its
// largest diagonal one; a matrix whose diagonal is zero is measured by all
// its elements. 0 for a zero matrix and for one with a non-finite element
// on the diagonal, which the engines refuse on their own.
inline int exponent_of(const double* c, std::size_t n) {
  double big = 0;
  for (std::size_t i = 0; i < n; ++i) big = std::max(big, std::fabs(c[i + i * n]));
  if (big == 0)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = j; i < n; ++i) big = std::max(big, std::fabs(c[i + j * n]));
  if (!(big > 0) || !std::isfinite(big)) return 0;
  int e = 0;
  std::frexp(big, &e);
  return e;
}

// out[i] = in[i] * 2^e, for count elements (in == out allowed). 2^e itself
// is a normal number for |e| <= 1022; beyond that (subnormal data scaled
// up, or the largest doubles scaled down) each element takes ldexp.
inline void times_power(const double* in, std::size_t count, int e, double* out) {
  if (e == 0) {
    if (in != out) std::copy(in, in + count, out);
    return;
  }
  if (e >= -1022 && e <= 1022) {
    // 2^e from its bits: the same number as ldexp(1, e), without the call
    // into the C library that each window would otherwise pay twice.
    const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
    double f;
    std::memcpy(&f, &bits, sizeof f);
    for (std::size_t i = 0; i < count; ++i) out[i] = in[i] * f;
    return;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = std::ldexp(in[i], e);
}

}  // namespace scaling
}  // namespace quintarel

#endif
