/*
 * Splits each hand-over into per-block segments and carries unfinished blocks' chains to the next:
 * open, then chain and finish per segment, then close.
 */
#include <algorithm>
#include "eigen/blocks.h"
#include "pcr/chains.h"

namespace quintarel {

PcrChains::PcrChains(int p, int k, bool updates, double decay,
                     std::size_t block)
    : p(p), k(k), updates(updates), decay(decay), block(block) {}

std::vector<PcrSegment> PcrChains::open(std::size_t r0, std::size_t r1,
                                        bool last) {
  std::vector<PcrSegment> out;
  // With block = 4, windows [2, 9) give [2, 4), [4, 8) and [8, 9); the third has `ends` only if
  // `last`.
  for (std::size_t i = r0; i < r1;) {
    const std::size_t blk = i / block;
    const std::size_t end = std::min(r1, (blk + 1) * block);
    // Inserting into a map moves no element, so earlier segments' chain pointers stay valid.
    out.push_back({i, end, &chains[blk], end == (blk + 1) * block || last});
    i = end;
  }
  return out;
}

BlockRouter& PcrChains::chain(const PcrSegment& segment) const {
  std::unique_ptr<BlockRouter>& c = *segment.chain;
  if (!c) c.reset(new BlockRouter(p, k, updates, decay));
  return *c;
}

void PcrChains::finish(const PcrSegment& segment) const {
  if (segment.ends) segment.chain->reset();
}

void PcrChains::close(std::size_t r1, bool last) {
  for (auto it = chains.begin(); it != chains.end();) {
    // Keys ascend, so every later block is open too.
    if (!last && (it->first + 1) * block > r1) break;
    it = chains.erase(it);
  }
}

}  // namespace quintarel
