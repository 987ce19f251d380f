#include <algorithm>
#include "eigen/blocks.h"
#include "pcr/chains.h"

namespace quintarel {

PcrChains::PcrChains(int p, int k, bool updates, double decay,
                     std::size_t block)
    : p(p), k(k), updates(updates), decay(decay), block(block) {}

std::vector<PcrSegment> PcrChains::open(std::size_t r0, std::size_t r1) {
  std::vector<PcrSegment> out;
  for (std::size_t i = r0; i < r1;) {
    const std::size_t blk = i / block;
    const std::size_t end = std::min(r1, (blk + 1) * block);
    std::unique_ptr<BlockRouter>& chain = chains[blk];
    if (!chain) chain.reset(new BlockRouter(p, k, updates, decay));
    out.push_back({i, end, chain.get()});
    i = end;
  }
  return out;
}

void PcrChains::close(std::size_t r1, bool last) {
  for (auto it = chains.begin(); it != chains.end();) {
    if (!last && (it->first + 1) * block > r1) break;
    it = chains.erase(it);
  }
}

}  // namespace quintarel
