// The Householder reduction of a dense symmetric matrix to tridiagonal form,
// and its reflectors applied to vectors: the O(n^3) part of the direct
// eigensolvers, in the package's own kernels.
#ifndef QUINTAREL_EIGEN_SOLVERS_HOUSEHOLDER_H
#define QUINTAREL_EIGEN_SOLVERS_HOUSEHOLDER_H

#include <cstddef>
#include <vector>

namespace quintarel {

// The reduction runs in the package's own kernels (eigen/solvers/dense.h
// chooses them once per process): each step's rank-two update of the
// trailing matrix and the next step's matrix-vector product share one pass
// over its lower triangle, so the triangle is read and written once per
// column instead of read twice and written once as in LAPACK's dsytd2 (or
// dsytrd, whose panel products run at the same speed in the reference BLAS).
// The arithmetic is that of the unblocked Householder reduction: each
// element receives the same update, only the order of the two passes'
// operations differs, so it is backward stable as LAPACK's is.
//
// Holds its workspace for order n; one object per thread; no R API.
class HouseholderTridiagonal {
 public:
  explicit HouseholderTridiagonal(int n);

  // Reduces the symmetric n x n matrix c (column-major, leading dimension n;
  // the lower triangle is read, c is not modified) times scale(). False,
  // reducing nothing, when c holds a non-finite value.
  //
  // The scale is the power of two that brings the largest element into
  // [1/2, 1) (eigen/solvers/scaling.h): the reduction neither overflows nor
  // loses the small elements to underflow, and the same matrix times 2^k
  // gives the same tridiagonal matrix times 2^k and the same reflectors,
  // bit for bit. With `stoppable`, the stage's stop flag is read every few
  // columns (stage_stopping), and a stopping stage makes it return false,
  // leaving the reduction unfinished.
  bool reduce(const double* c, bool stoppable = false);

  double scale() const { return factor; }
  // The tridiagonal matrix: diagonal (n) and sub-diagonal (n - 1). Writable
  // for the LAPACK routines that overwrite them; reduce() sets them anew.
  double* diagonal() { return diag.data(); }
  double* sub_diagonal() { return off.data(); }

  // z <- Q z for the m columns of z (leading dimension ld >= n): vectors of
  // the tridiagonal matrix to vectors of c. O(n^2 m). The columns are taken
  // in groups of four from the first, each group by the same operations
  // whatever the others, so that columns split at a multiple of four come
  // out as from one call. Reads the object only: several threads may
  // transform their own columns at once.
  void back_transform(double* z, std::size_t ld, int m) const;

 private:
  bool reduce_loaded(bool stoppable);

  const int n;
  double factor = 1;         // c was multiplied by this before the reduction
  std::vector<double> a;     // n x n: lower triangle of c, then reflectors
  std::vector<double> diag;  // n: tridiagonal diagonal
  std::vector<double> off;   // n: sub-diagonal (n - 1 used)
  std::vector<double> tau;   // n: reflector factors
  std::vector<double> y;     // n: the next reflector's product, then w
  std::vector<double> w;     // n: the pending update's second vector
};

}  // namespace quintarel

#endif
