#include <algorithm>
#include "eigen/blocks.h"
#include "pcr/chains.h"

namespace quintarel {

PcrChain::PcrChain(int p, int k, bool iterate, bool updates, double decay)
    : p(p), k(k) {
  if (iterate)
    leading.reset(new LeadingEigen(p, k));
  else
    full.reset(new WindowChain(
        p, decay, updates ? chain_method_for(p) : ChainMethod::lapack));
}

bool PcrChain::next(const double* x, double rows) {
  const bool from_previous = follows && rows <= rows_before;
  // The block iteration keeps a memory of its failures (windows it sends
  // straight to LAPACK), which would carry over a restart; WindowChain
  // starts afresh by itself. An engine that has not iterated has nothing
  // to forget.
  if (!from_previous && leading && leading->n_iterations > 0)
    leading.reset(new LeadingEigen(p, k));
  const bool ok = leading ? leading->next(x, from_previous)
                          : full->next(x, from_previous);
  follows = ok;
  rows_before = rows;
  return ok;
}

PcrChains::PcrChains(int p, int k, bool updates, double decay)
    : p(p), k(k),
      iterate(leading_iterates(p, k)),
      updates(updates), decay(decay) {}

std::vector<PcrSegment> PcrChains::open(std::size_t r0, std::size_t r1) {
  std::vector<PcrSegment> out;
  for (std::size_t i = r0; i < r1;) {
    const std::size_t blk = i / eigen_block;
    const std::size_t end = std::min(r1, (blk + 1) * eigen_block);
    std::unique_ptr<PcrChain>& chain = chains[blk];
    if (!chain) chain.reset(new PcrChain(p, k, iterate, updates, decay));
    out.push_back({i, end, chain.get()});
    i = end;
  }
  return out;
}

void PcrChains::close(std::size_t r1, bool last) {
  for (auto it = chains.begin(); it != chains.end();) {
    if (!last && (it->first + 1) * eigen_block > r1) break;
    it = chains.erase(it);
  }
}

}  // namespace quintarel
