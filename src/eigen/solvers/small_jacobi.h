// Warm-started Jacobi sweeps for matrices of 2 to 6 columns, the order fixed
// at compile time: the whole decomposition of a small window from the basis
// of the window before, its matrices kept in registers instead of the
// general sweeps' workspace.
#ifndef QUINTAREL_EIGEN_SOLVERS_SMALL_JACOBI_H
#define QUINTAREL_EIGEN_SOLVERS_SMALL_JACOBI_H

namespace quintarel {

// The orders small_jacobi() takes.
constexpr int small_jacobi_max = 6;

// Diagonalises c (full symmetric n x n, column-major, 2 <= n <=
// small_jacobi_max) in the basis v (n x n, column-major, close to c's
// eigenvectors): v becomes the eigenvectors and d (n) the eigenvalues,
// ascending, a tie kept in the basis's order. With `orthonormalise`, v is
// first re-orthonormalised by Gram-Schmidt (columns in order), since the
// rotations keep orthogonality only as well as they receive it.
//
// The sweeps stop when no off-diagonal element of v'cv exceeds
// eps ||c||_F / n, the threshold of the general sweeps (JacobiSweeps), so
// the result is as accurate as theirs.
//
// Returns the number of sweeps that rotated, or -1 (v and d unfinished) if
// the basis could not be orthonormalised, a value is not finite, or the
// matrix was not diagonal after max_sweeps.
int small_jacobi(int n, const double* c, double* v, double* d,
                 bool orthonormalise, int max_sweeps);

}  // namespace quintarel

#endif
