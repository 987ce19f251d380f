// Per-window eigen decomposition, in parallel over windows.
#ifndef QUINTAREL_EIGEN_SLICES_H
#define QUINTAREL_EIGEN_SLICES_H

#include <RcppArmadillo.h>

namespace quintarel {

// For every window i of a range, decomposes the leading n_cols x n_cols block
// of slice i of cov_slices and writes its eigenvalues, largest first, to row
// row_offset + i of values_out and the matching unit eigenvectors, as
// columns, to slice i of vectors_out. A slice holding a NaN anywhere (not
// only in the leading block), or whose decomposition fails, gives NA in both.
//
// cov_slices may be vectors_out itself: the eigen analysis decomposes its
// covariance cube in place, so the call never holds two cubes. Window i reads
// and writes only slice i and one row of values_out, so windows need no lock;
// slices are addressed through their memory, never through Armadillo's
// lazily built slice views.
class QuintarelSlices {
 public:
  const arma::cube& cov_slices;  // read only; may alias vectors_out
  const int n_cols;              // order of the decomposed block
  arma::mat& values_out;         // a row per window
  const std::size_t row_offset;  // row of values_out for window 0
  arma::cube& vectors_out;       // n_cols x n_cols, a slice per window

  QuintarelSlices(const arma::cube& cov_slices, const int n_cols,
                  arma::mat& values_out, std::size_t row_offset,
                  arma::cube& vectors_out)
      : cov_slices(cov_slices), n_cols(n_cols), values_out(values_out),
        row_offset(row_offset), vectors_out(vectors_out) {}

  void operator()(std::size_t begin, std::size_t end);
};

}  // namespace quintarel

#endif
