// Symmetric eigen decomposition of one small matrix with reusable workspace.
#ifndef QUINTAREL_EIGEN_SYM_EIGEN_H
#define QUINTAREL_EIGEN_SYM_EIGEN_H

#include <vector>

namespace quintarel {

// Workspace for repeated decompositions of one order n, so that a worker
// allocates once per range instead of once per window. Not shared between
// threads.
class SymEigen {
 public:
  explicit SymEigen(int n);

  // Decomposes the symmetric n x n matrix a (column-major, upper triangle
  // read; it is overwritten) by divide and conquer (dsyevd), falling back to
  // the QR algorithm (dsyev) when that fails. On success `values` holds the
  // eigenvalues in ascending order and a their unit eigenvectors as columns.
  // A non-finite element of the upper triangle is a failure, as no solver
  // result would mean anything. `original` holds the same matrix, untouched,
  // with leading dimension ld: the fallback starts again from it, so no
  // backup copy is taken of every window for the rare failure.
  bool decompose(double* a, double* values, const double* original,
                 std::size_t ld);

 private:
  int n;
  std::vector<double> work;
  std::vector<int> iwork;
};

}  // namespace quintarel

#endif
