// Every eigenpair of one dense symmetric matrix, directly: the package's
// Householder reduction to tridiagonal form (eigen/solvers/householder.h),
// LAPACK's divide and conquer for the tridiagonal matrix, and the
// reflectors applied to its vectors by the package's kernels.
#ifndef QUINTAREL_EIGEN_SOLVERS_FULL_DIRECT_H
#define QUINTAREL_EIGEN_SOLVERS_FULL_DIRECT_H

#include <cstddef>
#include <vector>
#include "eigen/solvers/householder.h"

namespace quintarel {

// The steps of dsyevd, two of them in the package's kernels: with the
// reference BLAS, dsyevd spends most of its time in the reduction (dsytrd,
// half of it matrix-vector products at the BLAS's level-2 speed) and in the
// back-transformation (dormtr, blocked products at the reference dgemm's
// speed), both of which run several times faster here. The tridiagonal
// matrix's pairs stay dsyevd's own, divide and conquer (dstedc), whose
// vectors are orthogonal to a few units of roundoff; LAPACK's relatively
// robust representations (dstemr) are faster at orders 50 to 300 but leave
// their vectors up to about 30 units of n ulp from orthogonal, the
// accuracy every engine promises (bench/log-2027-01.md, "The full direct
// solver").
//
// Between its steps, every few columns of the reduction and every few of the
// back-transformation, it reads the stage's stop flag (stage_stopping): a
// stopping stage makes it return false within milliseconds even at order
// 1000, where the whole takes a third of a second. From order 200 on the
// back-transformation's columns are shared, a part at a time, with the
// stage's idle threads (share_in_stage); each column is computed by the same
// operations whoever computes it.
//
// Holds its workspace for order n: no allocation per matrix. One object per
// thread; no R API.
class FullDirect {
 public:
  explicit FullDirect(int n);

  // Every eigenpair of the symmetric n x n matrix c (column-major, leading
  // dimension n; the lower triangle is read, c is not modified): the values
  // ascending into `values` (n), their unit vectors into the columns of
  // `vectors` (n x n, leading dimension n; it must not overlap c). False
  // when c holds a non-finite value, LAPACK fails or the stage stops.
  bool compute(const double* c, double* values, double* vectors);

 private:
  const int n;
  HouseholderTridiagonal house;
  std::vector<double> e;      // n: the sub-diagonal, which dstedc overwrites
  std::vector<double> work;   // dstedc's
  std::vector<int> iwork;
};

}  // namespace quintarel

#endif
