// The few largest eigenpairs of one dense symmetric matrix, directly: a
// Householder reduction to tridiagonal form, bisection and inverse
// iteration for the wanted pairs of the tridiagonal matrix, and the
// reflectors applied to those vectors alone.
#ifndef QUINTAREL_EIGEN_SOLVERS_LEADING_DIRECT_H
#define QUINTAREL_EIGEN_SOLVERS_LEADING_DIRECT_H

#include <cstddef>
#include <vector>
#include "eigen/solvers/householder.h"

namespace quintarel {

// The reduction is the O(n^3) part and runs in the package's own kernels
// (eigen/solvers/householder.h).
//
// The pairs of the tridiagonal matrix come from the package's bisection and
// inverse iteration (eigen/solvers/tridiagonal.h), O(n m) for m pairs: LAPACK's
// dstebz and dstein where the matrix splits into blocks or the vectors fail
// their residual check, and a QR iteration on the whole tridiagonal matrix
// (dsteqr) where inverse iteration does not converge. The m vectors are
// then mapped back by the reflectors, O(n^2 m).
//
// Holds its workspace, sized for order n and at most `most` pairs: no
// allocation per matrix except the QR fallback's, made once. One object per
// thread; no R API.
class LeadingDirect {
 public:
  LeadingDirect(int n, int most);

  // The m largest eigenpairs (1 <= m <= most) of the symmetric n x n matrix
  // c (column-major, leading dimension n; the lower triangle is read, c is
  // not modified). False when c holds a non-finite value or LAPACK fails.
  bool compute(const double* c, int m);

  const double* values() const { return lambda.data(); }  // m, largest first
  const double* vectors() const { return z.data(); }      // n x m, unit

 private:
  bool tridiagonal_pairs(int m);
  bool tridiagonal_pairs_by_qr(int m);

  const int n, most;
  HouseholderTridiagonal house;  // the reduction and its reflectors
  std::vector<double> lambda, found;  // m largest first; dstebz's order
  std::vector<double> z, zt;          // n x m: vectors; dstein's
  std::vector<double> work;
  std::vector<double> spare;  // the tridiagonal stage's own workspace
  std::vector<int> iblock, isplit, iwork, ifail;
  std::vector<double> qr;   // n x n, the QR fallback's vectors
  std::vector<int> order;   // m: sort of dstebz's values
};

}  // namespace quintarel

#endif
