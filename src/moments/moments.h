// Moving-window moments: the conventions every moments worker shares.
//
// Window of row i: rows max(0, i - width + 1) .. i. The observation of age
// l = i - r carries weights[n_weights - 1 - l], so the last weight belongs to
// the newest row. A usable observation of the column pair (j, k) at row r is a
// row not flagged in any_na whose two values are not NaN (R's NA is a NaN;
// infinities are ordinary values). A cube slice i is the symmetric matrix of
// the window ending at row i.
//
// Sums are accumulated in long double (the 80-bit format on x86, 64-bit
// significand) and rounded to double only when stored: with thousands of
// rows per window, and with running sums that are never recomputed, the extra
// 11 bits keep the cancellation in "sum of squares minus square of sums"
// style updates well below double rounding.
//
// Worker threads never call the R API: everything a worker reads is a plain
// buffer (R's memory viewed in place or its own copy) and everything it writes
// was allocated by the driver on R's thread before the parallel run.
#ifndef QUINTAREL_MOMENTS_MOMENTS_H
#define QUINTAREL_MOMENTS_MOMENTS_H

#include <RcppArmadillo.h>
#include <cmath>
#include <cstdint>
#include <vector>
#include "moments/window.h"

namespace quintarel {

typedef long double ldouble;

// 2^-52: a sum of squared deviations at or below it is treated as zero.
const double sum_sq_tol = 2.220446049250313e-16;

inline bool is_missing(double v) { return std::isnan(v); }

// What every moments worker reads: the window settings spelled out as the
// workers use them, the observations and the rows excluded from every pair.
struct MomentsInputs {
  Columns x;           // observations, read in place
  int n_weights;       // length of weights
  int n_cols;
  int width;
  arma::vec weights;   // by age, the last for the newest row
  bool center;         // centre on the window's weighted means
  bool scale;          // correlations instead of covariances
  int min_obs;         // least number of usable observations
  arma::uvec any_na;   // non-zero: row excluded from every pair
  bool propagate_na;   // a row's own missing value becomes its result
};

// The running state of one column pair in the online workers. Kept outside
// the worker when the rows are processed in blocks, so that the next block
// resumes exactly where the last one stopped.
struct PairState {
  int n = 0;  // usable observations in the window
  ldouble s_w = 0, s_a = 0, s_b = 0, s_w2 = 0;
  ldouble d = 0, v_a = 0, v_b = 0;
  ldouble m_a = 0, m_b = 0, p_a = 0, p_b = 0;
};

// The windows a run computes: those ending at rows row_begin .. row_end - 1.
// Outputs hold row_end - row_begin rows or slices, the first for row_begin.
struct RowBlock {
  std::size_t row_begin;
  std::size_t row_end;
  std::vector<PairState>* states;  // online state per pair; null: start fresh
};

class MomentsWorker : public MomentsInputs {
 public:
  const RowBlock rows;

  MomentsWorker(const MomentsInputs& inputs, const RowBlock& rows)
      : MomentsInputs(inputs), rows(rows) {}

  double value(std::size_t r, std::size_t j) const { return x(r, j); }

  bool usable(std::size_t r, std::size_t j, std::size_t k) const {
    return any_na[r] == 0 && !is_missing(x(r, j)) && !is_missing(x(r, k));
  }

  double weight_of_age(std::size_t l) const {
    return weights[n_weights - 1 - l];
  }

  // Under propagate_na a row's own missing value in the higher column, else in
  // the lower one, is the result of the pair, NaN payload and all.
  bool propagated(std::size_t r, std::size_t hi, std::size_t lo,
                  double& out) const {
    if (!propagate_na) return false;
    if (is_missing(x(r, hi))) { out = x(r, hi); return true; }
    if (is_missing(x(r, lo))) { out = x(r, lo); return true; }
    return false;
  }

  std::size_t n_pairs() const {
    return static_cast<std::size_t>(n_cols) * (n_cols + 1) / 2;
  }
};

// Decay factor of weights accepted for the online workers: the ratio of the
// second newest to the newest weight (1 when there is a single weight, where
// no result depends on it).
inline double decay_of(const arma::vec& weights) {
  const arma::uword n = weights.n_elem;
  return n >= 2 ? weights[n - 2] / weights[n - 1] : 1.0;
}

// The weights every online pass reads: lambda, the weight of an entering row,
// and that of the leaving row decayed once more.
struct Decay {
  ldouble lambda, w_last, w_leave;
  explicit Decay(const MomentsWorker& w)
      : lambda(decay_of(w.weights)),
        w_last(w.n_weights > 0 ? w.weights[w.n_weights - 1] : 0),
        w_leave(w.n_weights >= w.width
                    ? lambda * static_cast<ldouble>(
                                   w.weights[w.n_weights - w.width])
                    : 0) {}
};

// The part of the recursion the covariance and cross-product workers share:
// which rows enter and leave, and the running weight and value sums.
struct RunningSums {
  const MomentsWorker& w;
  const ldouble lambda;
  const ldouble w_last;   // weight of every entering row
  const ldouble w_leave;  // weight of the leaving row, decayed once more
  const std::size_t a, b;
  PairState& s;

  bool inc = false, out = false;  // row r enters / row r - width leaves
  ldouble w_new = 0, x_a = 0, x_b = 0;
  ldouble w_old = 0, x_a_old = 0, x_b_old = 0;

  RunningSums(const MomentsWorker& w, const Decay& c, std::size_t a,
              std::size_t b, PairState& s)
      : w(w), lambda(c.lambda), w_last(c.w_last), w_leave(c.w_leave), a(a),
        b(b), s(s) {}

  void count(std::size_t r) {
    const std::size_t width = w.width;
    inc = w.usable(r, a, b);
    out = r >= width && w.usable(r - width, a, b);
    s.n += static_cast<int>(inc) - static_cast<int>(out);
  }

  // The row's entering and leaving observations and their weights.
  void observe(std::size_t r) {
    const std::size_t width = w.width;
    w_new = inc ? w_last : 0;
    x_a = inc ? w.value(r, a) : 0;
    x_b = inc ? w.value(r, b) : 0;
    if (r >= width) {
      w_old = out ? w_leave : 0;
      x_a_old = out ? w.value(r - width, a) : 0;
      x_b_old = out ? w.value(r - width, b) : 0;
    }
  }

  // Observes row r and updates the sums: the entering row, then (in the
  // slide phase) the leaving row. The decay applies even when nothing enters.
  void slide(std::size_t r) {
    observe(r);
    s.s_w = lambda * s.s_w + w_new;
    s.s_a = lambda * s.s_a + w_new * x_a;
    s.s_b = lambda * s.s_b + w_new * x_b;
    if (r >= static_cast<std::size_t>(w.width)) {
      s.s_w -= w_old;
      s.s_a -= w_old * x_a_old;
      s.s_b -= w_old * x_b_old;
    }
  }
};

// One row's update of a running co-moment d of the columns (a, b). The row
// brings x_a, x_b with weight w_new when `inc`, and takes away x_a_old,
// x_b_old with weight w_old when `out`; m_a is the mean of a after the row and
// p_b the mean of b before it. Pairing the new mean of one column with the
// previous mean of the other makes the update exact for the weighted sums.
// In the slide phase (the window full, or always in the regression) the rule
// is the same for every row; before it, the first observation starts the sum.
// Every online worker goes through this one function, so that the column,
// pair and pairwise passes round identically.
inline void comoment_update(ldouble& d, ldouble lambda, bool slide_phase,
                            bool center, int n, bool inc, bool out,
                            ldouble w_new, ldouble x_a, ldouble x_b,
                            ldouble w_old, ldouble x_a_old, ldouble x_b_old,
                            ldouble m_a, ldouble p_b) {
  if (slide_phase) {
    d = lambda * d;
    if (inc) d += w_new * (x_a - m_a) * (x_b - p_b);
    if (out) d -= w_old * (x_a_old - m_a) * (x_b_old - p_b);
  } else if (center) {
    if (inc && n >= 2)
      d = lambda * d + w_new * (x_a - m_a) * (x_b - p_b);
    else
      d *= lambda;  // nothing entered, or the window's first observation
  } else if (!inc) {
    d *= lambda;
  } else if (n == 1) {
    d = w_new * x_a * x_b;
  } else {
    d = lambda * d + w_new * x_a * x_b;
  }
}

// Pair number f (0 .. n_cols (n_cols + 1) / 2 - 1, row by row through the upper
// triangle) to its columns t <= u.
inline void pair_of(std::uint64_t f, int n_cols, int& t, int& u) {
  const std::int64_t p = n_cols;
  const std::int64_t g = 4 * p * (p + 1) - 8 * static_cast<std::int64_t>(f) - 7;
  const double s = std::sqrt(static_cast<double>(g));
  const std::int64_t r = static_cast<std::int64_t>(std::floor((s - 1) / 2));
  const std::int64_t tt = p - r - 1;
  t = static_cast<int>(tt);
  u = static_cast<int>(tt * (tt + 1) / 2 + static_cast<std::int64_t>(f) - p * tt);
}

// Writes a value to (u, t) of a slice and mirrors it bit for bit to (t, u).
inline void put_pair(arma::cube& cube, std::size_t slice, int t, int u,
                     double v) {
  double* s = cube.slice_memptr(slice);
  const std::size_t n = cube.n_rows;
  s[u + n * t] = v;
  s[t + n * u] = s[u + n * t];
}

// Sums of one window and column pair, recomputed from the window's rows.
struct WindowSums {
  int n_obs;
  ldouble m_t, m_u;  // weighted means (0 when uncentred)
  ldouble v_t, v_u;  // weighted sums of squared deviations (scale only)
  ldouble d;         // weighted co-moment
  ldouble s_w, s_w2;
};

// The offline pass shared by the covariance and cross-product workers: the
// means, then (with scale) the second moments, then the co-moment, each over
// the usable observations of (t, u) in the window of row i, newest first.
WindowSums window_sums(const MomentsWorker& w, std::size_t i, int t, int u,
                       bool center, bool scale);

// Calls body(i, t, u) for the window i and column pair (t, u) of each offline
// index in [begin, end): index a is window row_begin + a / n_pairs and pair
// a % n_pairs.
template <typename Body>
void for_each_window_pair(const MomentsWorker& w, std::size_t begin,
                          std::size_t end, Body body) {
  const std::uint64_t n_pairs = w.n_pairs();
  for (std::size_t a = begin; a < end; ++a) {
    int t, u;
    pair_of(a % n_pairs, w.n_cols, t, u);
    body(w.rows.row_begin + a / n_pairs, t, u);
  }
}

// The denominator of a weighted covariance with reliability weights
// (n_obs - 1 times the weight for equal weights).
inline ldouble cov_denominator(ldouble s_w, ldouble s_w2) {
  return s_w - s_w2 / s_w;
}

// The covariance or correlation of a pair from its co-moment d, the
// denominator above and the two second moments rounded to double.
inline double cov_value(int n_obs, int min_obs, bool scale, ldouble d,
                        ldouble denominator, double v_a, double v_b) {
  if (n_obs < 2 || n_obs < min_obs) return NA_REAL;
  if (!scale) return static_cast<double>(d / denominator);
  if (v_a > sum_sq_tol && v_b > sum_sq_tol)
    return static_cast<double>(d / (std::sqrt(v_a) * std::sqrt(v_b)));
  return NA_REAL;
}

}  // namespace quintarel

#endif
