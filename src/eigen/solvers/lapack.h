// Symmetric eigen decomposition of one small matrix with reusable workspace.
#ifndef QUINTAREL_EIGEN_SOLVERS_LAPACK_H
#define QUINTAREL_EIGEN_SOLVERS_LAPACK_H

#include <cstddef>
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
  //
  // From order staged_from on, the steps of dsyevd are taken one by one
  // (the tridiagonal reduction a panel at a time, the back-transformation a
  // panel of columns at a time, those panels shared with the idle threads
  // of the stage): between them the stage's stop flag is read
  // (stage_stopping), and a stopping stage makes it return false at once
  // instead of finishing a decomposition of seconds. Every step is the
  // LAPACK and BLAS call dsyevd makes, on the same data in the same order,
  // and each column of the eigenvectors is computed by the same arithmetic,
  // so with the reference BLAS the results are dsyevd's to the bit.
  bool decompose(double* a, double* values, const double* original,
                 std::size_t ld);

  static const int staged_from = 200;

 private:
  bool staged(double* a, double* values, const double* original,
              std::size_t ld);
  bool reduce(double* a, double* d, double* e, double* tau, double* w);
  bool back_transform(const double* a, const double* tau, double* z,
                      double* space);
  bool fall_back(double* a, double* values, const double* original,
                 std::size_t ld);

  int n;
  std::vector<double> work;
  std::vector<int> iwork;
  // The blocks of the staged steps, from LAPACK's ilaenv as dsyevd's own
  // calls would ask for them (0 where not staged).
  int reduce_block = 0, reduce_unblocked = 0, reflector_block = 0;
};

}  // namespace quintarel

#endif
