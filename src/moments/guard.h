// The guard of the running sums: when the online recursion may no longer be
// trusted to the accuracy promised, the sums are recomputed from the
// window's rows.
//
// A running sum carries the rounding of every term added to it or taken from
// it, and removing a row does not remove its rounding: after a row of 1e12
// has left, a co-moment that held 1e24 still carries errors of 1e24 times
// the unit roundoff. Each sum therefore keeps, beside its value, the decayed
// sum of the magnitudes that went into it since it was last recomputed; that
// sum times a few unit roundoffs bounds its rounding. Once the bound is no
// longer negligible against the value, the sum is recomputed exactly. The
// sums are recomputed as well at fixed row numbers, so that they depend on
// no more than the rows since then, wherever a block, a thread or a chunk
// starts.
#ifndef QUINTAREL_MOMENTS_GUARD_H
#define QUINTAREL_MOMENTS_GUARD_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quintarel {

// The share of a window's value its rounding bound may reach. An element of
// a window's matrix then has an error of at most this share of the geometric
// mean of its two diagonal elements, so the eigenvalues move by at most
// guard_tol times the trace: two orders of magnitude below the 1e-12 of the
// largest eigenvalue that the online path promises, for up to a hundred
// columns, and worst cases of rounding are far rarer than that.
const double guard_tol = 1e-14;

// Unit roundoffs of long double one magnitude stands for: a term's product,
// the deviations it is made of, its addition and the decay of the sum each
// round once.
const long double guard_rounding =
    8 * std::numeric_limits<long double>::epsilon() / 2;

// Every running sum is recomputed at the end of each row r with
// (r + 1) % rebase_rows(width) == 0, whatever its bound. Every 16 windows:
// each recomputation costs a pass over the window, so this adds one
// sixteenth of a multiply-add per row and column pair to the recursion.
const std::size_t rebase_windows = 16;
inline bool scheduled_rebase(std::size_t r, std::size_t width) {
  return (r + 1) % (rebase_windows * width) == 0;
}

// The magnitudes a column's running sums took in since they were last
// recomputed, decayed like them: h, the weighted squares of the values that
// entered and left (less the column's reference), and wt, their weights.
// Kept in double: they only bound the rounding, where a relative error of
// 2^-52 does not matter, and double arithmetic stays off the long double
// recursion's critical path.
struct GuardBound {
  double h = 0, wt = 0;
  // One row: w_in, w_out are 0 for a row that does not enter or leave, and
  // then so must e_in, e_out be.
  void add(double lambda, double w_in, double e_in, double w_out,
           double e_out) {
    h = lambda * h + w_in * e_in * e_in + w_out * e_out * e_out;
    wt = lambda * wt + w_in + w_out;
  }
  bool vouched(double diag, double s_w) const;
};

// Recomputations since the library was loaded, for the benchmarks and
// tests: at the fixed rows, and where the guard called for them (a column's
// running sums, a column pair's co-moment, the weight sums of a window).
// Workers add their counts once per run, so the counters cost nothing per
// row.
struct GuardCounts {
  std::atomic<std::uint64_t> scheduled{0}, columns{0}, pairs{0}, weights{0};
};
extern GuardCounts guard_counts;

// A diag beyond double's range (a window of values above about 1e154) is
// never vouched for: its product with guard_tol is infinite and would pass
// any bound, an infinite one included, while the sums it stands for carry
// the rounding of squares of that size.
inline bool GuardBound::vouched(double diag, double s_w) const {
  return static_cast<double>(guard_rounding) * h * (s_w + wt) <=
             guard_tol * diag * s_w &&
         diag <= std::numeric_limits<double>::max();
}

}  // namespace quintarel

#endif
