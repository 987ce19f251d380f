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

#include <R_ext/Arith.h>
#include <cmath>
#include <cstdint>
#include <vector>
#include "moments/guard.h"
#include "moments/window.h"

namespace quintarel {

typedef long double ldouble;

// For the few small functions of the per-row recursions that the compiler
// would otherwise call out of line: a call passes its long double
// arguments and results through memory, as 80-bit stores and loads, which
// cost more than the arithmetic of the row.
// QUINTAREL_ROW_ATTRIBUTE alone goes after a lambda's parameters.
#if defined(__GNUC__)
#define QUINTAREL_ROW_ATTRIBUTE __attribute__((always_inline))
#else
#define QUINTAREL_ROW_ATTRIBUTE
#endif
#define QUINTAREL_ROW_INLINE inline QUINTAREL_ROW_ATTRIBUTE

// 2^-52: a running sum of squared deviations at or below this fraction of
// the magnitudes that went into it is rounding residue, not spread. Each
// long double addition rounds by at most 2^-64 of the running sum, so this
// leaves room for thousands of worst-case roundings (millions of random ones).
const double residue_tol = 2.220446049250313e-16;

inline bool is_missing(double v) { return std::isnan(v); }

// What every moments worker reads: the window settings spelled out as the
// workers use them, the observations and the rows excluded from every pair.
struct MomentsInputs {
  Columns x;           // observations, read in place
  int n_weights;       // length of weights
  int n_cols;
  int width;
  const double* weights;  // by age, the last for the newest row
  bool center;         // centre on the window's weighted means
  bool scale;          // correlations instead of covariances
  int min_obs;         // least number of usable observations
  const unsigned char* any_na;  // n_rows; non-zero: row excluded from every pair
  bool propagate_na;   // a row's own missing value becomes its result
  // n_rows, each row's own weight, multiplying its weight by age; null:
  // every row 1. Rows of zero weight are flagged in any_na.
  const double* row_weights = nullptr;
};

// The weight of row q whose weight by age is w_age.
inline ldouble row_weighted(ldouble w_age, const double* row_weights,
                            std::size_t q) {
  return row_weights ? w_age * row_weights[q] : w_age;
}

// The running weight sums of a window: s_w = sum of w_i, and
// e2 = sum over i < j of w_i w_j, from which the covariance denominator
// s_w - sum(w^2) / s_w = 2 e2 / s_w follows without cancellation: when all
// weights but one are negligible next to it (weights c(1e-300, 1)), sum(w^2)
// / s_w rounds to s_w and the difference to zero, while e2 keeps the small
// weights. Rows leave the window with the decay applied. g_s and g_e are the
// magnitudes that went into s_w and e2 since they were last recomputed (see
// moments/guard.h).
struct WeightSums {
  ldouble s_w = 0, e2 = 0;
  ldouble g_s = 0, g_e = 0;
  // One row: the window decays by lambda, w_new enters and, when `out`,
  // the leaving row (its weight w_old already decayed) is removed.
  void step(ldouble lambda, ldouble w_new, bool out, ldouble w_old) {
    s_w = lambda * s_w;
    g_s = lambda * g_s + w_new;
    e2 = lambda * lambda * e2 + w_new * s_w;
    g_e = lambda * lambda * g_e + w_new * std::fabs(s_w);
    s_w += w_new;
    if (out) {
      s_w -= w_old;
      g_s += w_old;
      e2 -= w_old * s_w;
      g_e += w_old * std::fabs(s_w);
    }
  }
  // The sums are within their rounding bound of exact: a window that lost
  // most of its weight, or all its rows but one, is not.
  bool vouched() const {
    return guard_rounding * g_s <= guard_tol * s_w &&
           guard_rounding * g_e <= guard_tol * e2;
  }
  // Recomputes the sums from the window of rows first .. r, by the same
  // recursion without removals (all its terms are positive), with the
  // weights w_last decayed by lambda once per row of age.
  template <typename Usable>
  void recompute(std::size_t first, std::size_t r, ldouble lambda,
                 ldouble w_last, Usable usable,
                 const double* row_weights = nullptr) {
    s_w = e2 = 0;
    for (std::size_t q = first; q <= r; ++q) {
      s_w *= lambda;
      e2 *= lambda * lambda;
      if (usable(q)) {
        const ldouble wq = row_weighted(w_last, row_weights, q);
        e2 += wq * s_w;
        s_w += wq;
      }
    }
    g_s = s_w;
    g_e = e2;
  }
};

// The first row of the window of row r.
inline std::size_t window_first(std::size_t r, std::size_t width) {
  return r + 1 >= width ? r + 1 - width : 0;
}

// What a row does to every column of a window (or of a column pair).
struct RowStep {
  bool inc, out;        // the row enters; the row width rows back leaves
  int n;                // usable observations after the row
  bool slide_phase;     // the window full (or always, in the regression)
  ldouble w_new, w_old; // weights of the entering and the leaving row
  ldouble s_w;          // total weight after the row
};

// The deviations a row brings to the co-moments: of the entering value
// (`in`) and of the leaving one (`out`) from the column mean after the row
// (`_m`) and before it (`_p`). Uncentred: the values themselves.
struct Deviations {
  ldouble in_m = 0, in_p = 0, out_m = 0, out_p = 0;
};

// The running state of one column in a window. Centred sums are taken from a
// reference value of the column (its first usable value, then the window
// mean, see reanchor): sums of raw values far from zero would cancel digits
// in every mean, and a mean's error enters every later co-moment update.
// Covariances do not depend on the reference; means are the reference plus
// the shifted mean. Uncentred moments are sums of raw
// products, which do not cancel, and keep reference 0.
struct ColumnRun {
  double ref = 0;        // the reference (centred only)
  bool anchored = false; // ref set from a usable value
  ldouble s = 0;         // weighted sum of (x - ref)
  ldouble m = 0, p = 0;  // mean of (x - ref) after the last row, and before
  // Weighted sum of squared deviations (with scale), and the sum
  // of the magnitudes of every term added to or taken from it, decayed
  // alike: the bound of its rounding residue.
  ldouble v = 0, g = 0;
  // The guard's magnitudes, added by the pass after each step.
  GuardBound bound;
  // Consecutive usable values, newest back, equal to `last`: the column is
  // constant over the window when this reaches the window's count.
  int same = 0;
  double last = 0;

  // The window mean in the data's own units.
  ldouble mean() const { return static_cast<ldouble>(ref) + m; }

  // One row, counted in `r`, with the entering and the leaving values (read
  // only when they enter or leave); sets the row's deviations. `track`: keep
  // v and g (with scale).
  QUINTAREL_ROW_INLINE void step(ldouble lambda, const RowStep& r,
                                 bool center, bool track, double x_in,
                                 double x_out, Deviations& dev) {
    if (r.inc) {
      same = same > 0 && x_in == last ? same + 1 : 1;
      last = x_in;
      if (center && !anchored) {
        ref = x_in;
        anchored = true;
      }
    }
    const ldouble xi = r.inc ? static_cast<ldouble>(x_in) - ref : 0;
    const ldouble xo = r.out ? static_cast<ldouble>(x_out) - ref : 0;
    s = lambda * s + r.w_new * xi;
    if (r.out) s -= r.w_old * xo;
    if (center && r.n > 0) {
      p = m;
      m = s / r.s_w;
    }
    dev.in_m = xi - m;
    dev.in_p = xi - p;
    dev.out_m = xo - m;
    dev.out_p = xo - p;
    if (!track) return;
    // The warm-up rules: a centred term needs a mean before the row (two
    // observations); an uncentred window restarts with its first one.
    const bool add_in =
        r.inc && (r.slide_phase || !center || r.n >= 2);
    const ldouble t_in = add_in ? r.w_new * dev.in_p * dev.in_m : 0;
    const ldouble t_out =
        r.out ? r.w_old * dev.out_p * dev.out_m : 0;
    if (!center && !r.slide_phase && r.inc && r.n == 1) {
      v = t_in;
      g = std::fabs(t_in);
    } else {
      v = lambda * v + t_in - t_out;
      g = lambda * g + std::fabs(t_in) + std::fabs(t_out);
    }
  }

  // Moves the reference to the window mean and recomputes the sums from the
  // window's rows, at the end of row r. Called every `width` rows: a sliding
  // window drifts from its reference by at most its own range in that time,
  // and rounding errors of the sums, which equal weights never forget
  // (with trending data they feed every later co-moment update), live one
  // window at most. The weights are the recursion's own, w_last decayed by
  // lambda once per row of age. The deviations and co-moments are unchanged.
  // `from_rows`: the new reference is the weighted mean of the window's
  // values themselves rather than the running one. The running mean is
  // ref + m, and after a row far larger than the rest has left, ref may sit
  // where that row pulled the mean, so far from the window's values that
  // x - ref keeps none of their digits and neither does m.
  template <typename Usable>
  void reanchor(std::size_t r, const RowStep& row, ldouble lambda,
                ldouble w_last, std::size_t width, bool track, const double* x,
                Usable usable, bool from_rows = false,
                const double* row_weights = nullptr) {
    const std::size_t first = window_first(r, width);
    if (row.n == 0) {
      // An empty window: the next usable value anchors afresh, and the
      // sums restart from exact zeros instead of their residue.
      anchored = false;
      ref = 0;
      s = m = p = v = g = 0;
      return;
    }
    double moved;
    if (from_rows) {
      // Raw values in long double: its exponent range holds any weighted
      // sum of doubles, and the mean's rounding, a unit roundoff of the
      // window's largest magnitude, is taken out by the pass below.
      ldouble sx = 0, sw = 0;
      for (std::size_t q = first; q <= r; ++q) {
        sx *= lambda;
        sw *= lambda;
        if (usable(q)) {
          const ldouble wq = row_weighted(w_last, row_weights, q);
          sx += wq * static_cast<ldouble>(x[q]);
          sw += wq;
        }
      }
      moved = static_cast<double>(sx / sw);
    } else {
      moved = static_cast<double>(mean());
    }
    const ldouble delta = static_cast<ldouble>(moved) - ref;
    ref = moved;
    p -= delta;
    s = 0;
    for (std::size_t q = first; q <= r; ++q) {
      s = lambda * s;
      if (usable(q))
        s += row_weighted(w_last, row_weights, q) *
             (static_cast<ldouble>(x[q]) - ref);
    }
    m = s / row.s_w;
    if (!track) return;
    v = 0;
    ldouble w_age = w_last;
    for (std::size_t q = r + 1; q-- > first;) {
      if (usable(q)) {
        const ldouble e = static_cast<ldouble>(x[q]) - ref - m;
        v += row_weighted(w_age, row_weights, q) * e * e;
      }
      w_age *= lambda;
    }
    g = v;
  }

  // Whether the guard vouches for the column's co-moments: `diag`, its
  // running co-moment with itself, and every co-moment of a pair it
  // belongs to are within guard_tol of exact, relative to diag and to the
  // geometric mean of the pair's two diagonal elements. A term of a
  // co-moment rounds by a few unit roundoffs of the product of the two
  // values' magnitudes (their deviations are differences of those), so by
  // Cauchy-Schwarz the rounding of a pair's co-moment is bounded by that of
  // sqrt(h_a h_b); and an error e of the mean shifts the deviations of every
  // later term, which adds at most e times the summed magnitudes of the
  // other column's deviations, itself within a few roundoffs of
  // sqrt(wt h) / s_w: hence the factor 1 + wt / s_w (see GuardBound). A pair needs no bound
  // of its own, only to be recomputed when either column is. A negative or
  // vanished diag is never vouched for unless nothing went into it.
  bool vouched(ldouble diag, ldouble s_w) const {
    return bound.vouched(static_cast<double>(diag), static_cast<double>(s_w));
  }

  // Recomputes every sum of the column from the window of row r: the
  // first moments as reanchor does (centred), then the sum of squared
  // deviations, which is returned (the column's co-moment with itself) and
  // kept as v, and the guard's magnitudes, which restart from the window's
  // own.
  template <typename Usable>
  ldouble rebase(std::size_t r, const RowStep& row, ldouble lambda,
                 ldouble w_last, std::size_t width, bool center, bool track,
                 const double* x, Usable usable,
                 const double* row_weights = nullptr) {
    if (center)
      reanchor(r, row, lambda, w_last, width, false, x, usable, true,
               row_weights);
    if (row.n == 0) {
      s = m = p = v = g = 0;
      bound = GuardBound();
      return 0;
    }
    const std::size_t first = window_first(r, width);
    ldouble sq = 0, hh = 0, ww = 0, w_age = w_last;
    for (std::size_t q = r + 1; q-- > first;) {
      if (usable(q)) {
        const ldouble xi = static_cast<ldouble>(x[q]) - ref;
        const ldouble e = xi - m;
        const ldouble wq = row_weighted(w_age, row_weights, q);
        sq += wq * e * e;
        hh += wq * xi * xi;
        ww += wq;
      }
      w_age *= lambda;
    }
    if (track) v = g = sq;
    bound.h = static_cast<double>(hh);
    bound.wt = static_cast<double>(ww);
    return sq;
  }

  // The sum of squared deviations a correlation divides by, or 0 where the
  // column has no spread in the window: constant over its n usable rows
  // (all zero, uncentred), or v within rounding residue of its terms.
  double spread(bool center, int n) const {
    if (n >= 1 && same >= n && (center || last == 0)) return 0;
    if (!(v > residue_tol * g)) return 0;
    return static_cast<double>(v);
  }
};

// Where a column's deviations are taken from in a window: its reference and
// the mean of the values less the reference (0 and 0 uncentred).
struct Centre {
  double ref = 0;
  ldouble m = 0;
};

// The centre of a column over the window of row r from its own rows: the
// first usable value as the reference, then the weighted mean of the
// differences.
template <typename Usable>
Centre window_centre(const double* x, std::size_t r, std::size_t width,
                     ldouble lambda, ldouble w_last, Usable usable,
                     const double* row_weights = nullptr) {
  Centre c;
  const std::size_t first = window_first(r, width);
  bool anchored = false;
  ldouble s = 0, s_w = 0;
  for (std::size_t q = first; q <= r; ++q) {
    s *= lambda;
    s_w *= lambda;
    if (!usable(q)) continue;
    if (!anchored) {
      c.ref = x[q];
      anchored = true;
    }
    const ldouble wq = row_weighted(w_last, row_weights, q);
    s += wq * (static_cast<ldouble>(x[q]) - c.ref);
    s_w += wq;
  }
  if (s_w > 0) c.m = s / s_w;
  return c;
}

// The co-moment of columns a and b over the window of row r, recomputed
// from its rows about the given centres.
template <typename Usable>
ldouble window_comoment(const double* xa, const double* xb, Centre ca,
                        Centre cb, std::size_t r, std::size_t width,
                        ldouble lambda, ldouble w_last, Usable usable,
                        const double* row_weights = nullptr) {
  const std::size_t first = window_first(r, width);
  ldouble d = 0, w_age = w_last;
  for (std::size_t q = r + 1; q-- > first;) {
    if (usable(q))
      d += row_weighted(w_age, row_weights, q) * ((static_cast<ldouble>(xa[q]) - ca.ref) - ca.m) *
           ((static_cast<ldouble>(xb[q]) - cb.ref) - cb.m);
    w_age *= lambda;
  }
  return d;
}

// The running state of one column pair in the online workers. Kept outside
// the worker when the rows are processed in blocks, so that the next block
// resumes exactly where the last one stopped.
struct PairState {
  int n = 0;  // usable observations in the window
  WeightSums w;
  ColumnRun a, b;
  ldouble d = 0;  // co-moment
};

// The windows a run computes: those ending at rows row_begin .. row_end - 1.
// Outputs hold row_end - row_begin rows or slices, the first for row_begin.
struct RowBlock {
  std::size_t row_begin;
  std::size_t row_end;
  std::vector<PairState>* states;  // online state per pair; null: start fresh
  // false: the rows only advance the online state, for windows that are NA
  // whatever the data; nothing is written.
  bool write = true;
  // With write: per row of the block, non-zero where its window's matrix
  // is written (the windows a call computes); null: every row. The others
  // only advance the online state.
  const unsigned char* wanted = nullptr;
  bool wants(std::size_t k) const { return !wanted || wanted[k]; }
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

  // The weight of row r in the window ending at row i: by age times its own.
  double weight_in(std::size_t i, std::size_t r) const {
    const double w = weight_of_age(i - r);
    return row_weights ? w * row_weights[r] : w;
  }
  // The weights of row r entering and (as the leaving row width rows back)
  // leaving: its own weight, or 1.
  ldouble own(std::size_t r) const { return row_weights ? row_weights[r] : 1; }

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
inline double decay_of(const double* weights, std::size_t n) {
  return n >= 2 ? weights[n - 2] / weights[n - 1] : 1.0;
}
inline double decay_of(const std::vector<double>& weights) {
  return decay_of(weights.data(), weights.size());
}

// The weights every online pass reads: lambda, the weight of an entering row,
// and that of the leaving row decayed once more.
struct Decay {
  ldouble lambda, w_last, w_leave;
  double lambda_d, w_last_d, w_leave_d;  // the same, for the guard's bounds
  explicit Decay(const MomentsWorker& w)
      : lambda(decay_of(w.weights, w.n_weights)),
        w_last(w.n_weights > 0 ? w.weights[w.n_weights - 1] : 0),
        w_leave(w.n_weights >= w.width
                    ? lambda * static_cast<ldouble>(
                                   w.weights[w.n_weights - w.width])
                    : 0),
        lambda_d(static_cast<double>(lambda)),
        w_last_d(static_cast<double>(w_last)),
        w_leave_d(static_cast<double>(w_leave)) {}
  // Adds row `row`'s entering and leaving values to a column's bound.
  void bound(GuardBound& b, const RowStep& row, double ref, double x_in,
             double x_out) const {
    b.add(lambda_d, row.inc ? static_cast<double>(row.w_new) : 0,
          row.inc ? x_in - ref : 0,
          row.out ? static_cast<double>(row.w_old) : 0,
          row.out ? x_out - ref : 0);
  }
};

// The part of the recursion the pairwise workers share: which rows enter and
// leave a pair's window, their weights and values, and the weight sums.
struct RunningSums {
  const MomentsWorker& w;
  const Decay& c;
  const std::size_t a, b;
  PairState& s;

  RowStep row = {};
  double x_a = 0, x_b = 0, x_a_old = 0, x_b_old = 0;
  std::uint64_t weight_recomputes = 0;  // by the guard, for guard_counts

  RunningSums(const MomentsWorker& w, const Decay& c, std::size_t a,
              std::size_t b, PairState& s)
      : w(w), c(c), a(a), b(b), s(s) {}

  // Counts row r and updates the weight sums; the decay applies even when
  // nothing enters. `slide_phase` as in RowStep.
  void advance(std::size_t r, bool slide_phase) {
    const std::size_t width = w.width;
    row.inc = w.usable(r, a, b);
    row.out = r >= width && w.usable(r - width, a, b);
    s.n += static_cast<int>(row.inc) - static_cast<int>(row.out);
    row.n = s.n;
    row.slide_phase = slide_phase;
    row.w_new = row.inc ? c.w_last * w.own(r) : 0;
    row.w_old = row.out ? c.w_leave * w.own(r - width) : 0;
    s.w.step(c.lambda, row.w_new, row.out, row.w_old);
    const bool scheduled = scheduled_rebase(r, width);
    if (scheduled || !s.w.vouched()) {
      weight_recomputes += !scheduled;
      s.w.recompute(window_first(r, width), r, c.lambda, c.w_last,
                    [&](std::size_t q) { return w.usable(q, a, b); },
                    w.row_weights);
    }
    row.s_w = s.w.s_w;
    x_a = row.inc ? w.value(r, a) : 0;
    x_b = row.inc ? w.value(r, b) : 0;
    x_a_old = row.out ? w.value(r - width, a) : 0;
    x_b_old = row.out ? w.value(r - width, b) : 0;
  }
};

// One row's update of a running co-moment d of the columns (a, b) from the
// row's deviations: of a from its mean after the row, of b from its mean
// before it. Pairing the new mean of one column with the previous mean of
// the other makes the update exact for the weighted sums. In the slide phase
// (the window full, or always in the regression) the rule is the same for
// every row; before it, the first observation starts the sum. Every online
// worker goes through this one function, so that the column, pair and
// pairwise passes round identically.
inline void comoment_update(ldouble& d, ldouble lambda, bool slide_phase,
                            bool center, int n, bool inc, bool out,
                            ldouble w_new, ldouble a_in_m, ldouble b_in_p,
                            ldouble w_old, ldouble a_out_m, ldouble b_out_p) {
  if (slide_phase) {
    d = lambda * d;
    if (inc) d += w_new * a_in_m * b_in_p;
    if (out) d -= w_old * a_out_m * b_out_p;
  } else if (center) {
    if (inc && n >= 2)
      d = lambda * d + w_new * a_in_m * b_in_p;
    else
      d *= lambda;  // nothing entered, or the window's first observation
  } else if (!inc) {
    d *= lambda;
  } else if (n == 1) {
    d = w_new * a_in_m * b_in_p;
  } else {
    d = lambda * d + w_new * a_in_m * b_in_p;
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

// The n x n matrices of a block of windows, column-major, one after the
// other in memory the driver allocated on R's thread.
struct Slices {
  double* data;
  std::size_t n;
  double* slice(std::size_t k) const { return data + k * n * n; }
};

// Writes a value to (u, t) of a slice, t <= u, and leaves (t, u) to
// mirror_block (moments/workers.h). The online passes walk the pairs with u running fastest, one
// pair through every window of a block, so these writes run down a column
// of each slice; the mirrored ones would cross every column, a cache line
// each, and, where the pairs are spread over threads, would write lines of
// columns whose other elements other threads write at the same time.
inline void put_lower(const Slices& matrices, std::size_t slice, int t, int u,
                      double v) {
  matrices.slice(slice)[u + matrices.n * t] = v;
}

// Writes a value to (u, t) of a slice and mirrors it bit for bit to (t, u).
inline void put_pair(const Slices& matrices, std::size_t slice, int t, int u,
                     double v) {
  double* s = matrices.slice(slice);
  const std::size_t n = matrices.n;
  s[u + n * t] = v;
  s[t + n * u] = s[u + n * t];
}

// Sums of one window and column pair, recomputed from the window's rows.
struct WindowSums {
  int n_obs;
  ldouble m_t, m_u;  // weighted means (0 when uncentred)
  ldouble v_t, v_u;  // weighted sums of squared deviations (scale only)
  ldouble d;         // weighted co-moment
  WeightSums w;
  bool flat_t, flat_u;  // the column is constant over the usable rows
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
// (n_obs - 1 times the weight for equal weights), from the weight sums.
inline ldouble cov_denominator(const WeightSums& w) {
  return 2 * w.e2 / w.s_w;
}

// A window whose effective number of observations, s_w^2 / sum(w^2), is
// below 1 + min_effective_excess has no covariance: its denominator is
// that excess times sum(w^2), and below it the result would be the
// rounding of the one row that holds the weight, divided by almost zero.
const double min_effective_excess = 1e-12;

// n_eff - 1 = 2 e2 / sum(w^2), and sum(w^2) = s_w^2 - 2 e2.
inline bool too_few_effective(const WeightSums& w) {
  const ldouble pairs = 2 * w.e2;
  return !(pairs >= min_effective_excess * (w.s_w * w.s_w - pairs));
}

// Its reciprocal, what the passes multiply by: a row's pairs all share it,
// and a product costs a fraction of a division. In long double the rounding
// of the reciprocal stays far below that of the double result. Infinite
// for a window of too few effective observations, which cov_value turns
// into NA.
inline ldouble cov_per_denominator(const WeightSums& w) {
  if (too_few_effective(w)) return HUGE_VALL;
  return w.s_w / (2 * w.e2);
}

// Whether two columns' spreads can divide a correlation: each positive, and
// within double range. A column of values above about 2^511 in magnitude
// has a sum of squared deviations beyond it, which reads as infinite; the
// correlation would then come out as 0, a plain value that is wrong, where
// NA says it was not computed.
inline bool correlation_divisors(double v_a, double v_b) {
  return v_a > 0 && v_b > 0 && std::isfinite(v_a) && std::isfinite(v_b);
}

// The covariance or correlation of a pair from its co-moment d, the
// reciprocal of the denominator above and the columns' spreads
// (ColumnRun::spread: 0 where a column has none, and the correlation is NA).
inline double cov_value(int n_obs, int min_obs, bool scale, ldouble d,
                        ldouble per_denominator, double v_a, double v_b) {
  if (n_obs < 2 || n_obs < min_obs || std::isinf(per_denominator))
    return NA_REAL;
  if (!scale) return static_cast<double>(d * per_denominator);
  if (correlation_divisors(v_a, v_b))
    return static_cast<double>(d / (std::sqrt(v_a) * std::sqrt(v_b)));
  return NA_REAL;
}

}  // namespace quintarel

#endif
