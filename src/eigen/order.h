// Alignment of each window's eigenpairs with those of the window before.
#ifndef QUINTAREL_EIGEN_ORDER_H
#define QUINTAREL_EIGEN_ORDER_H

#include <RcppArmadillo.h>

namespace quintarel {

// Rearranges, in place and in window order, the eigenvectors of every window
// so that position k holds the vector most similar to position k of the
// previous window (as already rearranged), with the eigenvalues following their
// vectors and each sign set to agree with its predecessor. Windows with NA, and
// the window right after one, are left as they are, so the chain restarts
// after every gap. Window i depends on the finished window i - 1, so the
// pass runs on the calling thread, in order.
void order_windows(arma::mat& values, arma::cube& vectors);

// The match of step "position k takes current vector m(k)": each previous
// vector k takes the current vector of largest absolute similarity |S(j, k)|
// (ties to the lower j). When two previous vectors would take the same current
// vector, the assignment is made one to one instead, greedily by the largest
// remaining absolute similarity, so that every window keeps a permutation of
// its own eigenpairs.
void match_vectors(const arma::mat& similarity, arma::uvec& match,
                   std::vector<char>& taken_current,
                   std::vector<char>& taken_previous);

}  // namespace quintarel

#endif
