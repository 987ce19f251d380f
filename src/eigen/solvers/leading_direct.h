// The few largest eigenpairs of one dense symmetric matrix, directly: a
// Householder reduction to tridiagonal form, bisection and inverse
// iteration for the wanted pairs of the tridiagonal matrix, and the
// reflectors applied to those vectors alone.
#ifndef QUINTAREL_EIGEN_SOLVERS_LEADING_DIRECT_H
#define QUINTAREL_EIGEN_SOLVERS_LEADING_DIRECT_H

#include <cstddef>
#include <vector>

namespace quintarel {

// The reduction is the O(n^3) part and runs in the package's own kernels
// (eigen/solvers/dense.h chooses them once per process): each step's rank-two update
// of the trailing matrix and the next step's matrix-vector product share one
// pass over its lower triangle, so the triangle is read and written once per
// column instead of read twice and written once as in LAPACK's dsytd2 (or
// dsytrd, whose panel products run at the same speed in the reference BLAS).
// The arithmetic is that of the unblocked Householder reduction: each
// element receives the same update, only the order of the two passes'
// operations differs, so it is backward stable as LAPACK's is.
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
  void reduce();
  bool tridiagonal_pairs(int m);
  bool tridiagonal_pairs_by_qr(int m);
  void back_transform(int m);

  const int n, most;
  double scale = 1;          // c was multiplied by this before the reduction
  std::vector<double> a;     // n x n: lower triangle of c, then reflectors
  std::vector<double> diag;  // n: tridiagonal diagonal
  std::vector<double> off;   // n: sub-diagonal (n - 1 used)
  std::vector<double> tau;   // n: reflector factors
  std::vector<double> y;     // n: the next reflector's product, then w
  std::vector<double> w;     // n: the pending update's second vector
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
