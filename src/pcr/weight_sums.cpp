/*
 * Flags the rows that may enter a window and turns them into each window's weight sum,
 * squared-weight sum and row count. The constructor narrows the caller's flags to rows of positive
 * row weight, and block() reads only those. With recursive weights, block() carries its sums from
 * one call to the next, so a skipped or repeated block would corrupt later windows; otherwise each
 * window is summed afresh and no state carries over.
 */
#include <cmath>
#include "pcr/weight_sums.h"
#include "moments/moments.h"

namespace quintarel {

std::vector<unsigned char> complete_rows(const Columns& data) {
  std::vector<unsigned char> ok(data.n_rows(), 1);
  for (std::size_t j = 0; j < data.n_cols(); ++j) {
    const double* c = data.column(j);
    for (std::size_t r = 0; r < data.n_rows(); ++r)
      if (std::isnan(c[r])) ok[r] = 0;
  }
  return ok;
}

namespace {

// A row of weight zero is in no window, as in the moments.
std::vector<unsigned char> positive_rows(const WindowSpec& window,
                                         std::vector<unsigned char> usable) {
  // An empty vector means every row weighs 1. The negated test also drops NaN weights, so row() is
  // never added for one.
  if (!window.row_weights.empty())
    for (std::size_t r = 0; r < usable.size(); ++r)
      if (!(window.row_weights[r] > 0)) usable[r] = 0;
  return usable;
}

}  // namespace

// Only a reference to the WindowSpec is kept, so it must outlive this object.
WindowWeightSums::WindowWeightSums(const WindowSpec& window,
                                   std::vector<unsigned char> usable)
    : window(window), usable(positive_rows(window, std::move(usable))),
      recursive(window.recursive()) {}

void WindowWeightSums::block(std::size_t r0, std::size_t r1, Sums* out) {
  const std::vector<double>& w = window.weights;
  const std::size_t n_w = w.size(), width = window.width;
  const std::vector<double>& own = window.row_weights;
  const auto row = [&](std::size_t r) -> long double {
    return own.empty() ? 1 : own[r];
  };
  if (recursive) {
    // Equal or exponential weights: the window of row r is that of row
    // r - 1 aged once (times lambda), plus the entering row, minus the row
    // leaving it, which carries the oldest weight aged once more. Every
    // weight of such a window is positive.
    const long double lambda = n_w >= 2 ? w[n_w - 2] / w[n_w - 1] : 1.0;
    const long double lambda_sq = lambda * lambda;
    const long double w_new = w[n_w - 1], w_new_sq = w_new * w_new;
    // With weights 0.25, 0.5, 1 and width 3, lambda is 0.5 and the leaving row carries 0.5 * 0.25
    // = 0.125. The test keeps the unsigned index from wrapping when there are fewer weights than
    // the width.
    const long double w_leave =
        n_w >= width ? lambda * static_cast<long double>(w[n_w - width]) : 0;
    const long double w_leave_sq = w_leave * w_leave;
    // The moments' guard keeps the sums within its rounding bound of
    // exact (see moments/guard.h).
    std::uint64_t recomputed = 0;
    for (std::size_t r = r0; r < r1; ++r) {
      const bool enters = usable[r];
      const long double o = enters ? row(r) : 0;
      running = lambda * running + (enters ? w_new * o : 0);
      magnitude = lambda * magnitude + (enters ? w_new * o : 0);
      running_sq = lambda_sq * running_sq + (enters ? w_new_sq * o * o : 0);
      magnitude_sq =
          lambda_sq * magnitude_sq + (enters ? w_new_sq * o * o : 0);
      count += enters;
      if (r >= width && usable[r - width]) {
        const long double u = row(r - width);
        running -= w_leave * u;
        // Added where the sum subtracts: cancellation shrinks the sum but not the rounding error
        // already in it.
        magnitude += w_leave * u;
        running_sq -= w_leave_sq * u * u;
        magnitude_sq += w_leave_sq * u * u;
        --count;
      }
      const bool scheduled = scheduled_rebase(r, width);
      // Negated so that a NaN also forces a recomputation, as does a sum cancelled to nearly
      // nothing. The integer count is exact and needs none.
      if (scheduled ||
          !(guard_rounding * magnitude <= guard_tol * running) ||
          !(guard_rounding * magnitude_sq <= guard_tol * running_sq)) {
        recomputed += !scheduled;
        running = running_sq = 0;
        for (std::size_t q = window_first(r, width); q <= r; ++q) {
          const long double o = usable[q] ? row(q) : 0;
          running = lambda * running + (usable[q] ? w_new * o : 0);
          running_sq =
              lambda_sq * running_sq + (usable[q] ? w_new_sq * o * o : 0);
        }
        // All terms are non-negative, so the fresh sum is its own magnitude.
        magnitude = running;
        magnitude_sq = running_sq;
      }
      out[r - r0] = {static_cast<double>(running),
                     static_cast<double>(running_sq),
                     static_cast<double>(count)};
    }
    guard_counts.weights += recomputed;
    return;
  }
  for (std::size_t r = r0; r < r1; ++r) {
    // Early windows are short: at r = 1 with width 3, only ages 0 and 1 exist.
    const std::size_t n_age = std::min(width, r + 1);
    long double s = 0, s_sq = 0;
    std::size_t positive = 0;
    for (std::size_t l = 0; l < n_age; ++l)
      if (usable[r - l]) {
        const long double wl = w[n_w - 1 - l] * row(r - l);
        s += wl;
        s_sq += wl * wl;
        // A usable row can still meet a zero window weight, so positivity is tested on the
        // product.
        positive += wl > 0;
      }
    out[r - r0] = {static_cast<double>(s), static_cast<double>(s_sq),
                   static_cast<double>(positive)};
  }
}

}  // namespace quintarel
