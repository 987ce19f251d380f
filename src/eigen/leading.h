// The k largest eigenpairs of each window of a run, by a block iteration
// started from the previous window's vectors.
#ifndef QUINTAREL_EIGEN_LEADING_H
#define QUINTAREL_EIGEN_LEADING_H

#include <cstddef>
#include <vector>
#include "eigen/jacobi.h"

namespace quintarel {

// Subspace iteration with Rayleigh-Ritz on a block of the k wanted vectors
// and a few guard vectors, started from the block of the window before. A
// window's answer is accepted only when
//   - the k residuals ||C x - theta x|| are below 1e-13 theta_1 within twelve
//     iterations,
//   - each residual divided by the gap of its Ritz value to the others
//     (Davis-Kahan) is below 1e-8, so the vectors are determined, and
//   - C has no eigenvalue above theta_k other than those found: the part of
//     C outside the k vectors has a Frobenius norm below theta_k, or else
//     the inertia of C - sigma I (dsytrf, sigma between theta_k and
//     theta_{k+1}) counts exactly k eigenvalues above sigma.
// Otherwise, and at the start of a chain, LAPACK's dsyevr computes the
// leading pairs directly (range 'I'). While the relative gap after theta_k
// is below 1e-2, or for a while after a window that failed (20 windows,
// doubling to 320), windows go straight to dsyevr.
//
// Whether the block iteration pays for the k leading pairs of order n: it
// costs about ten products of C with k + guard vectors, so below order 20,
// or with a block over half the order, the full decomposition costs less.
bool leading_iterates(int n, int k);

// Holds its workspace; one object per thread.
class LeadingEigen {
 public:
  LeadingEigen(int n, int k);

  // c: full symmetric n x n matrix (column-major, not modified). follows:
  // c is the window right after the previous call's. Returns false only if
  // LAPACK failed.
  bool next(const double* c, bool follows);

  const double* values() const { return theta.data(); }  // k, largest first
  const double* vectors() const { return x.data(); }     // n x k, unit

  long n_lapack = 0, n_iterations = 0, n_inertia = 0;

 private:
  bool from_lapack(const double* c);
  bool iterate(const double* c);
  bool no_larger_missed(const double* c);
  void rayleigh_ritz();

  const int n, k, b;  // order, wanted pairs, block size (k + guards)
  bool ready = false;
  int wait = 0;       // windows left to send straight to LAPACK
  int backoff = 20;   // the next wait after a failure
  double gap = 0;     // (theta_k - theta_{k+1}) / theta_1 of the last window

  std::vector<double> x;      // n x b: Ritz vectors, largest value first
  std::vector<double> y;      // n x b: C x
  std::vector<double> t;      // n x b: scratch
  std::vector<double> h, wv;  // b x b: projected matrix, its eigenvectors
  std::vector<double> theta;  // b Ritz values, largest first
  std::vector<double> a;      // n x n copy of C for LAPACK
  std::vector<double> work;
  std::vector<int> iwork;
  std::vector<double> evals, evecs;  // dsyevr output (ascending)
  std::vector<int> support;
  JacobiSweeps small;
  std::vector<int> perm;
};

}  // namespace quintarel

#endif
