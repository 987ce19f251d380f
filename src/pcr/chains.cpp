#include <algorithm>
#include "eigen/blocks.h"
#include "pcr/chains.h"

namespace quintarel {

PcrChain::PcrChain(int p, int k, bool iterate, bool updates, double decay)
    : p(p) {
  if (iterate)
    leading.reset(new LeadingEigen(p, k));
  else
    full.reset(new WindowChain(
        p, decay, updates ? chain_method_for(p) : ChainMethod::lapack));
}

bool PcrChain::next(const double* x) {
  ++n_windows;
  const bool ok = leading ? leading->next(x, follows) : full->next(x, follows);
  follows = ok;
  return ok;
}

long PcrChain::n_lapack() const {
  return leading ? leading->n_lapack : full->n_lapack;
}

long PcrChain::n_rejected() const { return leading ? 0 : full->n_rejected; }

PcrChains::PcrChains(int p, int k, bool updates, double decay)
    : p(p), k(k),
      iterate(p >= 20 && 2 * (k + std::max(2, k / 2)) <= p),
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
    n_windows += it->second->n_windows;
    n_lapack += it->second->n_lapack();
    n_rejected += it->second->n_rejected();
    it = chains.erase(it);
  }
}

}  // namespace quintarel
