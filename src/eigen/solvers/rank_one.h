// Eigen decomposition of a symmetric matrix after a rank-one change, from the
// decomposition before it: the secular equation of the change, solved by
// LAPACK's dlaed4.
#ifndef QUINTAREL_EIGEN_SOLVERS_RANK_ONE_H
#define QUINTAREL_EIGEN_SOLVERS_RANK_ONE_H

#include <cstddef>
#include <vector>

namespace quintarel {

// V diag(d) V' + rho u u'  ->  V diag(d) V', for one order n. Components of z
// = V'u that are negligible, and pairs of eigenvalues too close to tell apart,
// are deflated (they keep their pair, up to a rotation); the others are the
// roots of the secular equation. The eigenvectors of the small problem are
// formed from z recomputed from those roots (Gu and Eisenstat), which keeps
// them orthogonal to working accuracy however close the roots are. Cost: one
// product of V with an m x m matrix, m the number of undeflated components;
// the rest is O(n^2).
//
// Holds only workspace; one object per thread.
class RankOneUpdate {
 public:
  explicit RankOneUpdate(int n);

  // d: n eigenvalues in ascending order; v: the n x n matrix of their unit
  // eigenvectors (columns). Both are updated in place, d stays ascending.
  // Returns false if the secular solver failed, or if the stage stopped
  // (stage_stopping) before the product with V, the step whose cost grows
  // as n^3; d and v are then unusable.
  bool apply(double* d, double* v, double rho, const double* u);

  long n_updates = 0;  // calls that changed something
  long n_deflated = 0;  // deflated components over those calls
  long n_near_pole = 0;  // roots found without dlaed4


 private:
  enum RootState : char { searching, found, to_dlaed4 };

  // The roots of the undeflated problem of order m by Newton's method, each
  // from its pole; state[j] is found where root j and its column of delta
  // are found, and dlaed4 must take the others.
  void near_poles(int m, double r);

  static std::size_t padded(std::size_t k) { return (k + 3) / 4 * 4; }

  int n;
  std::vector<double> z;        // V'u, then its normalised working copy
  std::vector<double> dd;       // eigenvalues in the secular problem's order
  std::vector<double> zz;       // z in that order, unit norm
  std::vector<double> dk, zk;   // the undeflated part, handed to dlaed4
                                // (dk padded, see near_poles)
  std::vector<double> zk2;      // squares of zk (padded, see near_poles)
  std::vector<double> mu;       // near_poles: each root's distance to its pole
  std::vector<double> ps, dps;  // near_poles: the secular sums at mu
  std::vector<char> state;      // near_poles: a RootState per root
  std::vector<double> delta;    // m x m: dk[i] - lambda[j], from dlaed4
  std::vector<double> lambda;   // roots
  std::vector<double> zhat;     // z recomputed from the roots
  std::vector<double> u_small;  // m x m eigenvectors of the secular problem
  std::vector<double> gather;   // n x m: the undeflated columns of V
  std::vector<double> product;  // n x m: gather times u_small
  std::vector<double> scratch;  // n x n, for reordering the columns of V
  std::vector<double> values;   // new eigenvalues by original position
  std::vector<int> order;       // secular position -> column of V
  std::vector<int> kept;        // secular positions not deflated
  std::vector<int> perm;        // ascending order of the new eigenvalues
  std::vector<char> keep;
};

}  // namespace quintarel

#endif
