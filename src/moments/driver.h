// The one moments driver of both jobs: one block loop, one block-size rule
// and one choice between the online recursion and recomputing each window.
// The eigen analysis and the regression differ only in the sink that takes
// each block of windows once its moments are written.
#ifndef QUINTAREL_MOMENTS_DRIVER_H
#define QUINTAREL_MOMENTS_DRIVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include "host/armadillo.h"
#include "host/schedule.h"
#include "moments/window.h"

namespace quintarel {

class Progress;

// What the matrices of a window hold.
enum class MomentsKind {
  // covariances or correlations, NA where a pair has too few observations
  covariances,
  // the regression's centred, undivided co-moments of complete rows, NA
  // below min_obs
  cross_products
};

// A block of windows whose moments are written.
struct MomentsBlock {
  std::size_t r0, r1;         // windows r0 .. r1 - 1
  arma::cube& matrices;       // slice k for window r0 + k
  const arma::mat& means;     // row k: window r0 + k (when asked)
  const arma::mat& variances; // row k: window r0 + k (when asked)
  const arma::vec& n_obs;     // usable rows (cross-products only)
  // Per window, the factor its covariances are its co-moments times (one
  // for all pairs, when they share their rows), or 0 where the pairs do not
  // share one: the chains read the change of scale between neighbouring
  // windows from it, which weights per row make differ from the decay.
  const arma::vec& units;
};

// Takes the blocks, in window order, on R's thread.
class MomentsSink {
 public:
  virtual ~MomentsSink() {}
  // Memory for the matrices of windows [r0, r1): n_cols x n_cols x (r1 - r0)
  // doubles, every element of which the driver writes.
  virtual arma::cube matrices(std::size_t r0, std::size_t r1) = 0;
  virtual void consume(const MomentsBlock& block) = 0;
  // Consumes `block` and runs each part of `ahead` exactly once: the
  // moments of the next block, which take that block's matrices() and write
  // the driver's means, variances and n_obs, so `block`'s must be read
  // before `ahead` starts. The parts are independent (row segments of the
  // block, each writing windows of its own) and call no R API. A sink whose
  // work leaves the next block's matrices alone may run them on the threads
  // beside its own work (AheadSchedule), so that neither stage waits for the
  // other; by default they run after.
  virtual void consume_ahead(const MomentsBlock& block,
                             const StageParts& ahead) {
    consume(block);
    run_parts(ahead);
  }
};

struct MomentsJob {
  MomentsKind kind;
  bool means;      // record each window's column means
  bool variances;  // and column variances
  // Doubles the sink keeps per window of a block besides the matrix: the
  // block-size rule counts them.
  std::size_t sink_per_window;
  // Windows a block should hold, memory allowing: a sink whose work runs in
  // sequential chains asks for at least one chain per thread (a multiple of
  // the chains' length), so that each thread has a chain of its own in
  // every block. 0: no wish.
  std::size_t least_windows = 0;
  // The sink's matrices() are views of the call's result, which holds
  // every window's matrix whatever the blocking: the block budget leaves
  // them out.
  bool matrices_in_result = false;
  // The call's progress, flushed at the end; null: nobody watches. The
  // sink counts its windows as it finishes them (Progress::count), the
  // windows of every block included, and the driver reports them between
  // blocks.
  Progress* progress = nullptr;
  // The windows whose matrices the sink reads (null: every window): the
  // others' matrices are left unwritten (the online sums still pass their
  // rows), and recomputed windows outside it are not computed at all.
  const WindowSelection* selection = nullptr;
};

// Windows per block for n_cols columns: about 4 MiB of block memory, at
// least two windows (one per thread of the usual two) and at most n_rows.
// Each block costs a few hand-overs to the threads, which on small blocks
// cost more than the work; a block's slices of a few MiB still mostly stay
// in cache between the moments pass and the stage that reads them. Where
// the job asks for more, `least` windows, or as many as fit in 32 MiB: fewer
// would not give every chain a thread, and hand-overs of one long chain lose
// the overlap of the next block's moments with it.
// With `in_result` the matrices are not counted (MomentsJob::
// matrices_in_result).
std::size_t windows_per_block(std::size_t n_rows, std::size_t n_cols,
                              std::size_t sink_per_window,
                              std::size_t least = 0, bool in_result = false);

// Wall-clock nanoseconds the moments passes of the blocks took (wherever
// they ran, beside another stage or not: from the start of a block's first
// part to the end of its last), summed since the library was loaded: lets
// the benchmarks set a call against its moments stage alone.
extern std::atomic<std::uint64_t> moments_nanoseconds;

// Rows per moments segment for windows of `width` rows: the online sums of
// each segment start from a direct computation of the window before its
// first row, so that the segments of a block are computed at once on
// different threads. Segments start at multiples of it, from the first row
// on: neither the thread count, nor the blocking, nor the rows after a
// window change its numbers, so a prefix of the rows gives the same
// windows as the whole.
std::size_t segment_rows(std::size_t width);

// Computes the moments of every window of `data` block by block and hands
// each block to `sink`. The online state carries over from block to block
// within a segment (segment_rows), so the values do not depend on the
// blocking.
void roll_moments(const Columns& data, const WindowSpec& window,
                  const MomentsJob& job, MomentsSink& sink);

}  // namespace quintarel

#endif
