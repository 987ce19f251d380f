// The eigen stage of the rolling eigen analysis: windows in fixed blocks,
// each block a chain of decompositions derived from one another.
#ifndef QUINTAREL_EIGEN_BLOCKS_H
#define QUINTAREL_EIGEN_BLOCKS_H

#include <RcppArmadillo.h>

namespace quintarel {

// Windows per block. Blocks are aligned to absolute window numbers, so their
// boundaries, and with them every result, are the same for any number of
// threads and for any prefix of the input; each block starts with a LAPACK
// decomposition, which also bounds how far the updates can drift.
const std::size_t eigen_block = 256;

// Number of blocks covering n windows.
inline std::size_t eigen_blocks(std::size_t n) {
  return (n + eigen_block - 1) / eigen_block;
}

// Makes each eigenvector's largest component (in absolute value, the first
// of equal ones) positive: a sign that depends on the vector alone, not on
// the way it was computed.
void normalise_sign(double* v, std::size_t n);

// For every window i, decomposes slice i of `cube` (n_cols x n_cols,
// symmetric) in place: row i of values_out gets its eigenvalues, largest
// first, and slice i the matching unit eigenvectors (columns, signs by
// normalise_sign). A slice holding a NaN, or whose decomposition fails, gives
// NA in both.
//
// With `updates`, the matrices of consecutive windows must be related as the
// online moments make them, C_new = decay C_old + a change of rank two,
// wherever both are complete; each window is then derived from the one
// before (WindowChain), which checks the relation itself and falls back to
// LAPACK where it does not hold.
//
// The body's indices are blocks of eigen_block windows, not windows. Window
// i reads and writes only slice i and row i, so blocks need no lock.
class EigenBlocks {
 public:
  arma::cube& cube;        // n_cols x n_cols x n_rows, rewritten in place
  arma::mat& values_out;   // n_rows x n_cols
  const std::size_t n_rows;
  const int n_cols;
  const bool updates;      // derive windows from their predecessors
  const double decay;      // weight factor of older rows per window

  EigenBlocks(arma::cube& cube, arma::mat& values_out, std::size_t n_rows,
              int n_cols, bool updates, double decay)
      : cube(cube), values_out(values_out), n_rows(n_rows), n_cols(n_cols),
        updates(updates), decay(decay) {}

  void operator()(std::size_t block_begin, std::size_t block_end);
};

}  // namespace quintarel

#endif
