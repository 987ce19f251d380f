// The start of a row segment of the online passes: the state they would
// carry after a row, computed directly from that row's window, so that a
// segment need not wait for the rows before it.
#ifndef QUINTAREL_MOMENTS_SEGMENTS_H
#define QUINTAREL_MOMENTS_SEGMENTS_H

#include "moments/workers.h"

namespace quintarel {

// Sets `state` (rows, columns and pairs; its traces untouched) to the sums
// of the window of row r, recomputed from its rows by the same functions the
// guard recomputes them with, as the passes leave them after a row where
// every sum was recomputed. r must be past the warm-up (r >= width - 1).
void start_shared_online(const MomentsInputs& inputs, std::size_t r,
                         SharedOnline& state);

// Sets every pair's state of the pairwise recursion to the sums of the
// window of row r, recomputed from the pair's usable rows as the guard
// recomputes them: the same numbers the shared passes start from where
// every pair has the same rows. Pairs spread over the threads.
void start_pair_states(const MomentsInputs& inputs, std::size_t r,
                       std::vector<PairState>& states);

}  // namespace quintarel

#endif
