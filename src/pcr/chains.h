// The decompositions of the regression's windows: a chain per block of
// eigen_block windows, kept across the moments driver's hand-overs.
#ifndef QUINTAREL_PCR_CHAINS_H
#define QUINTAREL_PCR_CHAINS_H

#include <cstddef>
#include <map>
#include <memory>
#include <vector>
#include "eigen/chain.h"
#include "eigen/leading.h"

namespace quintarel {

// The running decomposition of one block of windows of the explanatory
// columns: the k leading pairs by LeadingEigen, or every pair by WindowChain.
// Used by one thread at a time.
//
// A window is derived from the one before only when that one was decomposed
// and had at least as many usable rows; otherwise the chain starts again
// from LAPACK, with an engine in its initial state. Whether the window
// before was computed is then never a matter of min_obs: any min_obs that
// admits a window also admits a predecessor of at least as many rows, so a
// window's result does not depend on min_obs. The price is a LAPACK window
// wherever the row count rises: while the first window fills, and as each
// missing row leaves the window.
class PcrChain {
 public:
  PcrChain(int p, int k, bool iterate, bool updates, double decay);

  // Decomposes x (full symmetric p x p, column-major; not modified), the
  // matrix of a window of `rows` usable rows, from the previous window of
  // the block where the rule above allows. Returns false when no
  // decomposition exists.
  bool next(const double* x, double rows);

  // The block's next window is not decomposed (NA): the one after it must
  // not be derived across the gap.
  void skip() { follows = false; }

  // Component t, t = 0 the largest, for t below k (or p with every pair).
  double value(int t) const {
    return leading ? leading->values()[t] : full->values()[p - 1 - t];
  }
  const double* vector(int t) const {
    return leading ? leading->vectors() + static_cast<std::size_t>(t) * p
                   : full->vectors() + static_cast<std::size_t>(p - 1 - t) * p;
  }

 private:
  const int p, k;
  std::unique_ptr<LeadingEigen> leading;  // large orders, few components
  std::unique_ptr<WindowChain> full;      // the others
  bool follows = false;    // the block's previous window was decomposed
  double rows_before = 0;  // and had this many usable rows
};

// One segment of a hand-over: the windows [i0, i1) (absolute numbers) of a
// single block, to run in order through its chain.
struct PcrSegment {
  std::size_t i0, i1;
  PcrChain* chain;
};

// The open chains of one moments pass. Blocks are aligned to absolute window
// numbers and each starts with a LAPACK decomposition, so a window's result
// depends only on its block's windows, never on the hand-over sizes or the
// number of threads.
class PcrChains {
 public:
  // p explanatory columns, k leading components; `updates`: neighbouring
  // windows' matrices are related by `decay` and a change of rank two
  // (online moments without scaling), so the full chain may update.
  PcrChains(int p, int k, bool updates, double decay);

  // Cuts windows [r0, r1) at block boundaries and makes the chains of
  // blocks not yet open. R's thread, before the segments run.
  std::vector<PcrSegment> open(std::size_t r0, std::size_t r1);

  // Closes the blocks that end at r1 or before (windows come in order), or
  // every block when `last`. R's thread, after the segments ran.
  void close(std::size_t r1, bool last);

 private:
  const int p, k;
  const bool iterate;  // leading_iterates(p, k)
  const bool updates;
  const double decay;
  std::map<std::size_t, std::unique_ptr<PcrChain>> chains;  // by block
};

}  // namespace quintarel

#endif
