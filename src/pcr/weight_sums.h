// The total weight of the usable rows of each window, which the moments
// driver does not hand over but the regression needs: uncentred
// cross-products are the centred ones plus s_w m m', and the tests of a
// column or response that does not vary compare its centred sum of squares
// with its uncentred one. Its inference needs two more figures of the
// weights: the sum of their squares (the effective number of observations
// (sum w)^2 / sum w^2) and the number of usable rows of positive weight
// (the observations of the residual degrees of freedom).
#ifndef QUINTAREL_PCR_WEIGHT_SUMS_H
#define QUINTAREL_PCR_WEIGHT_SUMS_H

#include <vector>
#include "moments/window.h"

namespace quintarel {

// Walks the windows in order, block after block, on R's thread. With the
// online updates the sum is carried from window to window in long double
// (one step per row, like the moments' own recursion); otherwise every
// window is summed from its rows, which costs less than the window's
// moments already cost.
class WindowWeightSums {
 public:
  // `usable` flags the rows that enter the windows (complete in every
  // column of the pass).
  WindowWeightSums(const WindowSpec& window, std::vector<unsigned char> usable);

  // The figures of one window.
  struct Sums {
    double weight;    // s_w, the total weight
    double squares;   // the sum of the squared weights
    double positive;  // usable rows of positive weight
  };

  // Writes the figures of windows r0 .. r1 - 1 to out[0 .. r1 - r0 - 1].
  // Blocks must come in order, each starting where the last one ended.
  void block(std::size_t r0, std::size_t r1, Sums* out);

 private:
  const WindowSpec& window;
  const std::vector<unsigned char> usable;
  const bool recursive;
  long double running = 0;  // s_w of the window before the next block
  // The magnitudes that went into `running` since it was last recomputed.
  long double magnitude = 0;
  // The same two of the squared weights, which decay by lambda^2.
  long double running_sq = 0, magnitude_sq = 0;
  std::size_t count = 0;    // usable rows of the window before the next block
};

// 1 for a row whose values are all present (not NaN) in every column.
std::vector<unsigned char> complete_rows(const Columns& data);

}  // namespace quintarel

#endif
