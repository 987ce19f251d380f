// The eigen stage of the rolling eigen analysis: windows in fixed blocks,
// each block a chain of decompositions derived from one another.
#ifndef QUINTAREL_EIGEN_BLOCKS_H
#define QUINTAREL_EIGEN_BLOCKS_H

#include "host/armadillo.h"
#include <map>
#include <memory>
#include <vector>
#include "eigen/engine.h"
#include "eigen/order.h"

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

// Windows per chain of the full decompositions and the regression's of a
// call of n_windows windows of order n_cols: short enough that the call has many more chains
// than a machine has cores (each chain runs on one thread), long enough
// that the direct decomposition each chain starts with, in place of an
// update, adds little to the chain's cost; at most eigen_block. It depends
// on the call's size alone, never on the thread count, so results are the
// same on any number of threads.
std::size_t full_block_length(std::size_t n_windows, int n_cols,
                              bool updates);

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
// With `links`, each window after the first of its block is linked to the
// one before while both are in cache (WindowLinks), for order_windows.
//
// The body's indices are blocks of `block` windows (full_block_length),
// aligned to window numbers, not windows. Window
// i writes only slice i, row i and its own links, and reads slice i - 1 of
// its own block, so blocks need no lock. Each window is counted to the
// call's progress (Progress::count) as it starts.
class EigenBlocks {
 public:
  arma::cube& cube;        // n_cols x n_cols x n_rows, rewritten in place
  arma::mat& values_out;   // n_rows x n_cols
  const std::size_t n_rows;
  const int n_cols;
  const bool updates;      // derive windows from their predecessors
  const double decay;      // weight factor of older rows per window
  WindowLinks* const links;  // or null: no ordering follows
  const std::size_t block;   // windows per chain, full_block_length()
  // Per window, the unit of its matrix (WindowChain::next), or null.
  const double* const units;

  EigenBlocks(arma::cube& cube, arma::mat& values_out, std::size_t n_rows,
              int n_cols, bool updates, double decay, WindowLinks* links,
              const double* units = nullptr)
      : cube(cube), values_out(values_out), n_rows(n_rows), n_cols(n_cols),
        updates(updates), decay(decay), links(links),
        block(full_block_length(n_rows, n_cols, updates)), units(units) {}

  // Number of blocks covering the call's windows.
  std::size_t n_blocks() const { return (n_rows + block - 1) / block; }

  void operator()(std::size_t block_begin, std::size_t block_end);
};

// The k leading eigenpairs of every window, the windows' matrices arriving
// in blocks of any size (the moments driver's) and dropped after each: each
// decomposition block of eigen_block windows keeps its chain between
// hand-overs, so its results are those of one uninterrupted chain, whatever
// the hand-over sizes and the number of threads.
//
// Each block has a BlockRouter (eigen/engine.h), which decides which engine
// computes each window.
class LeadingBlocks {
 public:
  // `links` (or null) as for EigenBlocks.
  LeadingBlocks(int n_cols, int n_comps, bool updates, double decay,
                WindowLinks* links);

  // Opens the windows [r0, r1) and returns the number of their segments,
  // each one decomposition block's windows; on the calling thread, with
  // windows in order.
  std::size_t open(std::size_t r0, std::size_t r1);

  // Decomposes the windows of segment k of the open ones, whose matrices
  // are the slices of `matrices` (slice 0 for window r0; full symmetric),
  // into row i of values_out (k values, largest first), slice i of
  // vectors_out (n_cols x k, signs by normalise_sign) and element i of
  // total_out (the trace). `units` (or null): element i - r0 the unit of
  // window i's matrix (WindowChain::next). A matrix holding a NaN gives NA.
  // Segments of one opening may run on any threads at once, each on one.
  void segment(std::size_t k, const arma::cube& matrices,
               arma::mat& values_out, arma::cube& vectors_out,
               arma::vec& total_out, const double* units = nullptr) const;

  // Closes the decomposition blocks that end at the open windows' end or
  // before; on the calling thread, after every segment ran.
  void close();

 private:
  void run_segment(BlockRouter& router, const arma::cube& matrices, std::size_t r0,
                   std::size_t i0, std::size_t i1, arma::mat& values_out,
                   arma::cube& vectors_out, arma::vec& total_out,
                   const double* units) const;

  const int n_cols, n_comps;
  const bool updates;     // the full chain may update (online moments)
  const double decay;
  WindowLinks* const links;
  // Open blocks by block number.
  std::map<std::size_t, std::unique_ptr<BlockRouter>> routers;
  // The windows [first, last) opened last: each segment's first window and
  // its block's router.
  std::size_t first = 0, last = 0;
  std::vector<std::size_t> starts;
  std::vector<BlockRouter*> segment_routers;
};

}  // namespace quintarel

#endif
