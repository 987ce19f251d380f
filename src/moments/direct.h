// The moments of a window computed from its own rows as one product of its
// centred rows, which runs at the width of the vector unit: the way of every
// window recomputed from its rows where all pairs share their rows, and of
// windows far apart on the online path. There the online passes would carry
// their sums through every row in between, a few long double operations
// per row and column pair, one row after the other; with a window every
// tenth of a width or so, computing each afresh costs less. Nothing carries
// over from one window to the next, so no rounding accumulates and no guard
// is needed.
#ifndef QUINTAREL_MOMENTS_DIRECT_H
#define QUINTAREL_MOMENTS_DIRECT_H

#include <atomic>
#include <cstdint>
#include "moments/workers.h"

namespace quintarel {

// Windows computed from their rows by direct_windows since the library was
// loaded: lets the tests and benchmarks see which way a call took.
extern std::atomic<std::uint64_t> direct_window_count;

// Whether `windows` windows of `width` rows and `n_cols` columns computed
// from their rows cost less than the shared online passes through `rows`
// rows. Decided once per call from these counts alone, so that neither the
// threads nor the blocking change which arithmetic a window gets.
bool direct_windows_pay(std::size_t rows, std::size_t width,
                        std::size_t windows, std::size_t n_cols);

// Writes the windows ending at rows [row_begin, row_end) that `wanted`
// marks (every one when null) into `out`, row k of the outputs for row
// row_begin + k, as the shared online passes and the offline workers write
// them (moments/workers.h: every pair has the rows any_na leaves, and
// `undivided` as in SharedRows): matrices, means, variances, n_obs and
// units. The weights are those by age times the rows' own, as the offline
// workers take them. A window holding a value that is not finite goes to
// the offline workers. The windows spread over the
// threads, each computed by one of them alone, so that its numbers do not
// depend on the thread count.
void direct_windows(const MomentsInputs& inputs, const MomentsOutputs& out,
                    std::size_t row_begin, std::size_t row_end,
                    const unsigned char* wanted, bool undivided);

}  // namespace quintarel

#endif
