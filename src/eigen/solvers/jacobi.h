// Cyclic Jacobi rotations for a symmetric matrix that is already nearly
// diagonal in a known basis: the clean-up of the incremental decompositions,
// and the whole decomposition of small windows started from the basis of the
// window before.
#ifndef QUINTAREL_EIGEN_SOLVERS_JACOBI_H
#define QUINTAREL_EIGEN_SOLVERS_JACOBI_H

#include <cstddef>
#include <vector>

namespace quintarel {

// B = V' C V, formed from C and V; sweeps of rotations B <- J'BJ, V <- VJ
// until no off-diagonal element is above eps ||B||_F / n. Holds only
// workspace; one object per thread.
class JacobiSweeps {
 public:
  explicit JacobiSweeps(int n);

  // b <- v' c v (c full symmetric n x n, v n x n, both column-major).
  // Returns false, with b unfinished, when the stage stops meanwhile
  // (stage_stopping): at order 1000 the two products take a fraction of a
  // second each.
  bool project(const double* c, const double* v, double* b);

  // Rotates b towards diagonal form and accumulates the rotations into v.
  // Returns the number of sweeps that rotated anything, or -1 if the matrix
  // was still not diagonal after max_sweeps (or held a non-finite value),
  // or if the stage stopped meanwhile (b and v then unfinished).
  int run(double* b, double* v, int max_sweeps);

  // Largest |b_ij|, i != j, relative to ||B||_F: how far the basis is from
  // the eigenvectors (0 for a zero matrix).
  double off_diagonal(const double* b) const;

 private:
  int n;
  std::vector<double> t;  // n x n: c v
};

}  // namespace quintarel

#endif
