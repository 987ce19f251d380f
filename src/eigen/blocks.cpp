#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include <RcppArmadillo.h>
#include "eigen/blocks.h"
#include "eigen/chain.h"
#include "eigen/solvers/dense.h"
#include "eigen/engine.h"
#include "host/parallel.h"
#include "host/progress.h"

namespace quintarel {

void normalise_sign(double* v, std::size_t n) {
  std::size_t at = 0;
  double largest = -1;
  // Selects rather than branches: which element is largest, and its sign,
  // are coin tosses per vector, and at small orders the mispredictions cost
  // more than the scan. The sign flips as negation flips it, by its bit.
  for (std::size_t k = 0; k < n; ++k) {
    const double a = std::fabs(v[k]);
    const bool more = a > largest;
    largest = more ? a : largest;
    at = more ? k : at;
  }
  if (n == 0) return;
  const std::uint64_t flip = v[at] < 0 ? std::uint64_t(1) << 63 : 0;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, v + k, sizeof bits);
    bits ^= flip;
    std::memcpy(v + k, &bits, sizeof bits);
  }
}

namespace {

// Chains a call is cut into where its windows allow: many more than the
// cores of the machines it runs on (8 to 64), so that the threads finish
// together.
const std::size_t full_chains_wanted = 128;

// The shortest chain of updates: its first window, a direct decomposition
// (about 2 n^3 where an update of the rank-one chain costs 0.9 n^3), adds
// less than a tenth to a chain of 16 windows.
const std::size_t least_update_block = 16;

// Without updates every window is decomposed directly, so a chain is only
// a unit of scheduling.
const std::size_t least_direct_block = 8;

}  // namespace

std::size_t full_block_length(std::size_t n_windows, int n_cols,
                              bool updates) {
  const std::size_t least =
      updates && full_engine_for(n_cols, updates) != Engine::lapack_full
          ? least_update_block
          : least_direct_block;
  const std::size_t even = (n_windows + full_chains_wanted - 1) / full_chains_wanted;
  return std::min(eigen_block, std::max(least, even));
}

void EigenBlocks::operator()(std::size_t block_begin, std::size_t block_end) {
  const std::size_t n = n_cols, nn = n * n;
  WindowChain chain(n_cols, decay, full_engine_for(n_cols, updates));
  WindowLinks::Scratch scratch;
  for (std::size_t blk = block_begin; blk < block_end; ++blk) {
    const std::size_t first = blk * block;
    const std::size_t last = std::min(n_rows, first + block);
    bool follows = false;  // the previous window of this block succeeded
    for (std::size_t i = first; i < last; ++i) {
      if (stage_stopping()) return;
      Progress::count(1);
      double* slice = cube.slice_memptr(i);
      bool ok = !dense::any_nan(slice, nn);
      // The chain copies what it keeps of the matrix, so the slice is free
      // to receive the eigenvectors.
      if (ok) ok = chain.next(slice, follows, units ? units[i] : 0);
      if (ok) count_engine(chain.last());
      const bool after_previous = follows;
      follows = ok;
      if (!ok) {
        std::fill(slice, slice + nn, NA_REAL);
        for (std::size_t k = 0; k < n; ++k) values_out(i, k) = NA_REAL;
        continue;
      }
      const double* d = chain.values();
      const double* v = chain.vectors();
      for (std::size_t k = 0; k < n; ++k) {
        values_out(i, k) = d[n - 1 - k];
        double* out = slice + k * n;
        std::copy(v + (n - 1 - k) * n, v + (n - k) * n, out);
        normalise_sign(out, n);
      }
      // Linking is a product of two n x n bases: at large orders as long
      // as the window's own update.
      if (links && after_previous) {
        if (stage_stopping()) return;
        links->link(i, cube.slice_memptr(i - 1), slice, n, scratch);
      }
    }
  }
}

LeadingBlocks::LeadingBlocks(int n_cols, int n_comps, bool updates,
                             double decay, WindowLinks* links)
    : n_cols(n_cols), n_comps(n_comps), updates(updates), decay(decay),
      links(links) {}

std::size_t LeadingBlocks::open(std::size_t r0, std::size_t r1) {
  // Routers are made here, on the calling thread; each segment is one
  // block's run of windows, so a router is never used by two threads.
  starts.clear();
  segment_routers.clear();
  first = r0;
  last = r1;
  for (std::size_t i = r0; i < r1; i = (i / eigen_block + 1) * eigen_block)
    starts.push_back(i);
  for (std::size_t s : starts) {
    std::unique_ptr<BlockRouter>& c = routers[s / eigen_block];
    if (!c) c.reset(new BlockRouter(n_cols, n_comps, updates, decay));
    segment_routers.push_back(c.get());
  }
  return starts.size();
}

void LeadingBlocks::segment(std::size_t k, const arma::cube& matrices,
                            arma::mat& values_out, arma::cube& vectors_out,
                            arma::vec& total_out, const double* units) const {
  const std::size_t i0 = starts[k];
  const std::size_t i1 = std::min(last, (i0 / eigen_block + 1) * eigen_block);
  run_segment(*segment_routers[k], matrices, first, i0, i1, values_out,
              vectors_out, total_out, units);
}

void LeadingBlocks::close() {
  // Blocks that ended are closed; their workspace goes.
  for (auto it = routers.begin(); it != routers.end();) {
    if ((it->first + 1) * eigen_block <= last)
      it = routers.erase(it);
    else
      ++it;
  }
  starts.clear();
  segment_routers.clear();
}

void LeadingBlocks::run_segment(BlockRouter& router, const arma::cube& matrices,
                                std::size_t r0, std::size_t i0, std::size_t i1,
                                arma::mat& values_out, arma::cube& vectors_out,
                                arma::vec& total_out,
                                const double* units) const {
  const std::size_t n = n_cols, nn = n * n, k = n_comps;
  WindowLinks::Scratch scratch;
  // Windows [ahead_from, ahead_to) solved ahead, window i in
  // ahead[i - ahead_from]. A window the router has already sent to the
  // direct solver is a function of its matrix alone, so the threads of the
  // stage left without a block of their own solve the next such windows
  // while this one's are fed to its router in order. Each part has its own
  // solver, so no two threads share a workspace; there are at most as many
  // as a hand-over has windows, each about the size of a window's matrix,
  // and the router keeps them for its next hand-overs.
  // The router only takes an answer for as many pairs as it asks itself, so
  // a prediction the next windows overturn (a block of another
  // size, a skipped window) costs time, never a different result.
  std::vector<std::unique_ptr<DirectAhead>>& ahead = router.ahead;
  std::size_t ahead_from = i0, ahead_to = i0;
  std::vector<int> pairs;  // the pairs each window solved ahead asks for
  for (std::size_t i = i0; i < i1; ++i) {
    if (stage_stopping()) return;
    if (i >= ahead_to) {
      const std::size_t certain = router.certain_direct();
      if (certain >= 2) {
        const std::size_t count = std::min(i1 - i, certain);
        pairs.resize(count);
        for (std::size_t j = 0; j < count; ++j)
          pairs[j] = router.direct_pairs(static_cast<int>(j));
        const int most = std::min(n_cols, leading_block_max(n_cols, n_comps) + 1);
        while (ahead.size() < count)
          ahead.emplace_back(new DirectAhead(n_cols, most));
        share_in_stage(count, 1, [&](std::size_t b, std::size_t e) {
          for (std::size_t j = b; j < e; ++j) {
            DirectAhead& d = *ahead[j];
            const double* cj = matrices.slice_memptr(i + j - r0);
            d.pairs = 0;
            if (dense::any_nan(cj, nn)) continue;
            d.ok = d.direct.compute(cj, pairs[j]);
            d.pairs = pairs[j];
          }
        });
        ahead_from = i;
        ahead_to = i + count;
      }
    }
    const DirectAhead* pre =
        i < ahead_to ? ahead[i - ahead_from].get() : nullptr;
    const double* c = matrices.slice_memptr(i - r0);
    double* out = vectors_out.slice_memptr(i);
    // Window i - 1 belongs to the same block, finished by this router, in
    // this hand-over or an earlier one.
    const bool after_previous = router.previous_done() && i % eigen_block != 0;
    bool ok = !dense::any_nan(c, nn);
    if (ok)
      ok = router.next(c, 0, pre, units ? units[i - r0] : 0);
    else
      router.skip();
    if (!ok) {
      std::fill(out, out + n * k, NA_REAL);
      for (std::size_t j = 0; j < k; ++j) values_out(i, j) = NA_REAL;
      total_out[i] = NA_REAL;
      continue;
    }
    double trace = 0;
    for (std::size_t j = 0; j < n; ++j) trace += c[j + j * n];
    total_out[i] = trace;
    for (std::size_t j = 0; j < k; ++j) {
      double* col = out + j * n;
      values_out(i, j) = router.value(static_cast<int>(j));
      const double* v = router.vector(static_cast<int>(j));
      std::copy(v, v + n, col);
      normalise_sign(col, n);
    }
    if (links && after_previous)
      links->link(i, vectors_out.slice_memptr(i - 1), out, n, scratch);
  }
}

}  // namespace quintarel
