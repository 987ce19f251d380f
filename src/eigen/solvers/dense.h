// Small dense kernels of the incremental eigen engines: column-major
// matrices, plain pointers, no allocation, no R API, safe on any thread.
#ifndef QUINTAREL_EIGEN_SOLVERS_DENSE_H
#define QUINTAREL_EIGEN_SOLVERS_DENSE_H

#include <cmath>
#include <cstddef>
#include "host/cpu.h"

namespace quintarel {
namespace dense {

// Four partial sums instead of one keep the adder busy; the order of the
// terms is fixed by n alone, so a product never depends on the thread.
inline double dot(const double* x, const double* y, std::size_t n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += x[k] * y[k];
    s1 += x[k + 1] * y[k + 1];
    s2 += x[k + 2] * y[k + 2];
    s3 += x[k + 3] * y[k + 3];
  }
  for (; k < n; ++k) s0 += x[k] * y[k];
  return (s0 + s1) + (s2 + s3);
}

// A window's matrix or vectors with a NaN anywhere stand for no result.
inline bool any_nan(const double* v, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (std::isnan(v[k])) return true;
  return false;
}

inline void axpy(double a, const double* x, double* y, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) y[k] += a * x[k];
}

// x <- c x - s y, y <- s x + c y.
inline void rotate(double* x, double* y, std::size_t n, double c, double s) {
  for (std::size_t k = 0; k < n; ++k) {
    const double g = x[k], h = y[k];
    x[k] = c * g - s * h;
    y[k] = s * g + c * h;
  }
}

// out[c] = x' y_c for the m columns y_c = y + c * ld (each of len
// elements). Each sum is taken term by term in order, so its value does not
// depend on m or on which columns share a pass; four columns a pass keep
// four chains of additions busy and read x once for the four.
void dots_in_order(const double* x, const double* y, std::size_t ld,
                   std::size_t len, std::size_t m, double* out);

// C (n x m) = A (n x k) B (k x m); C must not overlap A or B.
void multiply(std::size_t n, std::size_t k, std::size_t m, const double* a,
              const double* b, double* c);

// multiply(), its columns shared with the threads of the running stage that
// have no work of their own (share_in_stage) when the product is large
// enough to pay for waking one. Every column of C is computed exactly as
// multiply() computes it, so C does not depend on who computed which.
void multiply_shared(std::size_t n, std::size_t k, std::size_t m,
                     const double* a, const double* b, double* c);

// C (k x m) = A' (A: n x k) B (n x m); C must not overlap A or B.
void multiply_tn(std::size_t n, std::size_t k, std::size_t m, const double* a,
                 const double* b, double* c);

// Modified Gram-Schmidt on the m columns of V (n x m), twice where a column
// lost more than half its norm. Returns false if a column vanishes, and,
// with `stoppable`, when the stage stops (stage_stopping, read before each
// column; V is then unfinished): at order 1000 the whole basis takes about
// half a second on one thread.
bool orthonormalise(std::size_t n, std::size_t m, double* v,
                    bool stoppable = false);

// Below this length the 256-bit products' set-up, tails and switches
// between vector widths cost more than they save (bench/eigen_engines).
// Loops of divisions gain from much shorter lengths: a scalar division
// takes about as long as a packed one of four.
const std::size_t wide_products_from = 24;
const std::size_t wide_divisions_from = 8;

// The sums of a secular equation for every root j < m, each next to its
// own pole: psi[j] = sum_{i != j} w_i / ((d_i - d_j) - mu_j), and dpsi[j]
// the same sum of w_i / ((d_i - d_j) - mu_j)^2. The roots are independent,
// so their divisions fill the vector unit with no sum across lanes. d, mu,
// psi and dpsi must hold m rounded up to a multiple of 4 (the lanes past m
// compute values nobody reads).
void pole_sums(const double* d, const double* w, const double* mu,
               std::size_t m, double* psi, double* dpsi);

// w[i] *= num[i] / (d[i] - shift), i < n.
void scale_by_ratios(double* w, const double* num, const double* d,
                     double shift, std::size_t n);

// out[i] = num[i] / den[i], i < n; returns the sum of the squares of out.
double divide_sum_squares(double* out, const double* num, const double* den,
                          std::size_t n);

// The kernels above use the processor's 256-bit vector unit with fused
// multiply-adds where host/cpu.h finds it.
using quintarel::wide_kernels;

}  // namespace dense
}  // namespace quintarel

#endif
