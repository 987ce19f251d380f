// The decompositions of the regression's windows: a chain per block of
// windows, kept across the moments driver's hand-overs.
#ifndef QUINTAREL_PCR_CHAINS_H
#define QUINTAREL_PCR_CHAINS_H

#include <cstddef>
#include <map>
#include <memory>
#include <vector>
#include "eigen/engine.h"

namespace quintarel {

// One segment of a hand-over: the windows [i0, i1) (absolute numbers) of a
// single block, to run in order through its chain. The chain is passed the
// window's usable rows, so that a window follows its predecessor only when
// that one had at least as many (see BlockRouter).
struct PcrSegment {
  std::size_t i0, i1;
  // The block's chain, made by the segment that first runs it.
  std::unique_ptr<BlockRouter>* chain;
  bool ends;  // the segment holds the block's last window: its chain goes
};

// The open chains of one moments pass. Blocks are aligned to absolute window
// numbers and each starts with a LAPACK decomposition, so a window's result
// depends only on its block's windows, never on the hand-over sizes or the
// number of threads.
class PcrChains {
 public:
  // p explanatory columns, k leading components; `updates`: neighbouring
  // windows' matrices are related by `decay` and a change of rank two
  // (online moments without scaling), so the full chain may update;
  // `block` windows a chain (full_block_length of the call).
  PcrChains(int p, int k, bool updates, double decay, std::size_t block);

  // Cuts windows [r0, r1) at block boundaries and opens the blocks not yet
  // open; `last`: r1 is the last window. R's thread, before the segments
  // run.
  std::vector<PcrSegment> open(std::size_t r0, std::size_t r1, bool last);

  // The segment's chain, made on first use and let go after the block's
  // last window. A chain's memory is made and freed by the thread that runs
  // it, beside the other chains, rather than by R's thread between the
  // stages; a segment's chain is its own, so no lock is needed.
  BlockRouter& chain(const PcrSegment& segment) const;
  void finish(const PcrSegment& segment) const;

  // Closes the blocks that end at r1 or before (windows come in order), or
  // every block when `last`. R's thread, after the segments ran.
  void close(std::size_t r1, bool last);

 private:
  const int p, k;
  const bool updates;
  const double decay;
  const std::size_t block;
  std::map<std::size_t, std::unique_ptr<BlockRouter>> chains;  // by block
};

}  // namespace quintarel

#endif
