// The k largest eigenpairs of one matrix by a block Krylov method started
// from given vectors (in practice the previous window's): the iteration
// alone, which neither chooses when it runs nor falls back; the router
// (eigen/engine.h) does both.
#ifndef QUINTAREL_EIGEN_SOLVERS_LEADING_KRYLOV_H
#define QUINTAREL_EIGEN_SOLVERS_LEADING_KRYLOV_H

#include <cstddef>
#include <vector>

namespace quintarel {

// Block Lanczos with full reorthogonalisation and thick restart, written as
// Rayleigh-Ritz on a growing orthonormal basis V with W = C V kept beside it:
// the basis starts from the b given vectors (the wanted ones and guards),
// and each step appends the directions the residuals C x - theta x of the
// pairs not yet converged span. Without restarts that basis spans the block
// Krylov space of the start, so the k-th pair converges like
// exp(-2 m sqrt(gamma)), gamma the gap after the block relative to the
// spread below it (m steps), not like the ratio of neighbouring
// eigenvalues. When the basis is full, it restarts from its best Ritz
// vectors (thick restart), so nothing converged is recomputed.
//
// An answer is accepted when
//   - every one of the k pairs has ||C x - theta x||_2 <= tolerance *
//     theta_1 and meets LAPACK's test ratio, ||C X - X Theta||_1 /
//     (n ||C||_1 ulp) <= 30 (the residual of the returned vector, from
//     C x), within the product budget given;
//   - C has no eigenvalue above theta_k other than those found: the part of
//     C outside the k vectors has a Frobenius norm below theta_k (cheap,
//     conclusive on well separated spectra), and, where that cannot tell and
//     the caller asks for it (`inertia`), the inertia of C - sigma I
//     (dsytrf, sigma between theta_k and theta_{k+1}) counts exactly k
//     eigenvalues above sigma.
//
// The iteration runs on 2^-e C, e the exponent of C's largest diagonal
// element: the power of two is exact, so the answer is the same for
// normal-range matrices, and data of any magnitude keeps its residuals and
// sums of squares clear of underflow and overflow. No tolerance is
// absolute.
//
// Where two kept eigenvalues agree to rounding, the vectors returned for
// them are one orthonormal basis of their joint space, as any other would be.
//
// Holds its workspace, sized for blocks of at most `bmax` vectors; one
// object per thread; no R API.
class LeadingKrylov {
 public:
  LeadingKrylov(int n, int k, int bmax);

  // c: full symmetric n x n matrix (column-major, not modified). start: n x b
  // vectors (need not be orthonormal; may be this object's own vectors()),
  // k + 2 <= b <= bmax. False when the iteration does not converge within
  // `budget` products (columns of C times a vector), fails a check, or
  // meets a non-finite value.
  bool solve(const double* c, const double* start, int b, long budget,
             bool inertia);

  // The leading Ritz pairs of the last successful solve, largest first:
  // known() of them (at least the block), the k wanted ones accurate.
  const double* values() const { return theta.data(); }
  const double* vectors() const { return x.data(); }  // n x known(), unit
  int known() const { return n_known; }

  // Products since construction; windows whose answer reached the check of
  // missed eigenvalues; inertia counts; Rayleigh-Ritz steps.
  long n_products = 0, n_checked = 0, n_inertia = 0, n_iterations = 0;

  // Residual bound of every returned pair, relative to theta_1.
  double tolerance = 2.5e-13;

 private:
  bool no_larger_missed(const double* c, bool inertia);
  // c_sq and c_one of c, once per solve; false when c is not finite.
  bool measure(const double* c);
  void product(const double* c, std::size_t from, std::size_t count);
  // Eigenpairs of the symmetric order x order matrix in hs (leading
  // dimension order, upper triangle), in place by dsyevd: values ascending
  // in evals, vectors in hs. The workspace is sized for the largest basis.
  bool small_eigen(std::size_t order);
  bool ritz(std::size_t cols, std::size_t want);
  std::size_t append(const double* c, const double* src, std::size_t cols,
                     std::size_t s, double drop, bool orthogonal);

  const int n, k;     // order, wanted pairs
  int b = 0;          // block of the current solve
  int dmax = 0;       // largest basis before a thick restart, for b
  int n_known = 0;    // Ritz pairs in theta and x
  double scale = 1;   // the power of two C is taken times
  bool measured = false;  // c_sq and c_one belong to this solve's C
  double c_sq = 0;    // ||2^-e C||_F^2
  double c_one = 0;   // ||2^-e C||_1

  std::vector<double> x;      // n x dmax: Ritz vectors, largest value first
  std::vector<double> cx;     // n x dmax: C x
  std::vector<double> v, w;   // n x dmax: basis and C times it
  std::vector<double> h;      // dmax x dmax: V'CV
  std::vector<double> hs;     // dmax x dmax: copy for LAPACK
  std::vector<double> yv;     // dmax x dmax: eigenvectors of H, largest first
  std::vector<double> theta;  // dmax Ritz values, largest first
  std::vector<double> res;    // dmax residual norms
  std::vector<double> coef;   // dmax x dmax: projections when orthogonalising
  std::vector<double> a;      // n x n: C - sigma I for dsytrf; residuals
  std::vector<double> work;
  std::vector<int> iwork;
  std::vector<double> evals;  // dsyevd's values of H (ascending)
  std::vector<int> support;   // dsytrf's workspace query
};

}  // namespace quintarel

#endif
