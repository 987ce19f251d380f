#include "moments/segments.h"

#include <algorithm>
#include <vector>
#include "host/parallel.h"

namespace quintarel {

namespace {

// A column's run of equal values, newest back, counted within the window
// of rows first .. r: a longer one only ever meets the test `same >= n` of
// ColumnRun::spread() with counts no larger than the window's, which this
// one passes alike.
template <typename Usable>
ColumnRun equal_run(const double* x, std::size_t first, std::size_t r,
                    Usable usable) {
  ColumnRun run;
  for (std::size_t q = r + 1; q-- > first;) {
    if (!usable(q)) continue;
    if (run.same == 0) {
      run.last = x[q];
      run.same = 1;
    } else if (x[q] == run.last) {
      ++run.same;
    } else {
      break;
    }
  }
  return run;
}

// Rows of a window whose deviations are held at a time by start_comoments:
// every column's rows stay within a core's cache, and the memory does not
// grow with the width.
const std::size_t start_chunk_rows = 64;

// Pairs whose co-moments start_comoments sums side by side: independent
// long double additions the processor overlaps, within the eight registers
// of the x87 stack (four sums, the shared deviation and a term).
const std::size_t start_pairs_at_once = 4;

// Columns from which start_comoments makes each column's deviations once:
// making and splitting them (split_exactly) costs about as much as the
// pair sums it saves at ten columns, and less and less from there.
const std::size_t start_shared_deviations = 12;

// A long double as two doubles whose sum, taken in long double, is that
// long double again, or false where it is not (out of the range of
// doubles, or so small that the lower part would lose bits). A long double
// reads from memory several times slower than a double, so the pair sums
// read their deviations in this form.
inline bool split_exactly(ldouble v, double& hi, double& lo) {
  hi = static_cast<double>(v);
  lo = static_cast<double>(v - hi);
  return static_cast<ldouble>(hi) + lo == v;
}

// The co-moment of every pair by window_comoment itself: for the windows
// whose deviations do not split (split_exactly).
void start_comoments_plainly(const MomentsWorker& w, const Decay& c,
                             std::size_t r, int n, SharedOnline& state) {
  const std::size_t p = state.columns.size();
  const auto complete = [&](std::size_t q) { return w.any_na[q] == 0; };
  std::size_t g = 0;
  for (std::size_t b = 0; b + 1 < p; ++b) {
    for (std::size_t a = b + 1; a < p; ++a, ++g) {
      Centre ca, cb;
      if (w.center) {
        ca = {state.columns[a].run.ref, state.columns[a].run.m};
        cb = {state.columns[b].run.ref, state.columns[b].run.m};
      }
      state.comoments[g] =
          n == 0 ? 0
                 : window_comoment(w.x.column(a), w.x.column(b), ca, cb, r,
                                   w.width, c.lambda, c.w_last, complete,
                                   w.row_weights);
    }
  }
}

// Every pair's co-moment of the window of row r (its n usable rows) about
// the columns' centres as their rebase left them, into state.comoments in
// the pair pass's order: by the second column b, then the first, a. Each
// is the sum window_comoment returns, bit for bit: over the usable rows,
// newest first, of (weight x deviation of a) x deviation of b, in long
// double and in that order. Only the deviations and the weighted
// deviations are made once per column and row rather than once per pair,
// so that a pair's sum costs a product and an addition a row.
void start_comoments(const MomentsWorker& w, const Decay& c, std::size_t r,
                     int n, SharedOnline& state) {
  const std::size_t p = state.columns.size();
  if (p < start_shared_deviations) {
    start_comoments_plainly(w, c, r, n, state);
    return;
  }
  std::vector<ldouble>& d = state.comoments;
  std::fill(d.begin(), d.begin() + p * (p - 1) / 2, ldouble(0));
  if (n == 0) return;
  const std::size_t first = window_first(r, w.width);
  std::vector<Centre> centre(p);
  if (w.center)
    for (std::size_t a = 0; a < p; ++a)
      centre[a] = {state.columns[a].run.ref, state.columns[a].run.m};

  const std::size_t K = start_chunk_rows;
  std::vector<ldouble> weight(K);
  std::vector<std::size_t> row(K);
  // Deviations (of b) and weighted deviations (of a), split_exactly.
  std::vector<double> dev_hi(p * K), dev_lo(p * K), wdev_hi(p * K),
      wdev_lo(p * K);
  ldouble w_age = c.w_last;
  std::size_t q = r + 1;  // rows above q are taken
  while (q > first) {
    // The next usable rows, newest first, with the weights window_comoment
    // gives them: w_last decayed once per row of age, times the row's own.
    std::size_t m = 0;
    while (m < K && q > first) {
      --q;
      if (w.any_na[q] == 0) {
        weight[m] = row_weighted(w_age, w.row_weights, q);
        row[m++] = q;
      }
      w_age *= c.lambda;
    }
    if (m == 0) break;
    bool exact = true;
    for (std::size_t a = 0; a < p; ++a) {
      const double* x = w.x.column(a);
      const Centre ca = centre[a];
      const std::size_t o = a * K;
      for (std::size_t k = 0; k < m; ++k) {
        const ldouble e = (static_cast<ldouble>(x[row[k]]) - ca.ref) - ca.m;
        exact &= split_exactly(e, dev_hi[o + k], dev_lo[o + k]);
        exact &= split_exactly(weight[k] * e, wdev_hi[o + k], wdev_lo[o + k]);
      }
    }
    if (!exact) {
      start_comoments_plainly(w, c, r, n, state);
      return;
    }
    std::size_t g = 0;
    for (std::size_t b = 0; b + 1 < p; ++b) {
      const double* bh = dev_hi.data() + b * K;
      const double* bl = dev_lo.data() + b * K;
      std::size_t a = b + 1;
      for (; a + start_pairs_at_once <= p; a += start_pairs_at_once) {
        const double* h0 = wdev_hi.data() + a * K;
        const double* l0 = wdev_lo.data() + a * K;
        ldouble s0 = d[g], s1 = d[g + 1], s2 = d[g + 2], s3 = d[g + 3];
        for (std::size_t k = 0; k < m; ++k) {
          const ldouble e = static_cast<ldouble>(bh[k]) + bl[k];
          s0 += (static_cast<ldouble>(h0[k]) + l0[k]) * e;
          s1 += (static_cast<ldouble>(h0[k + K]) + l0[k + K]) * e;
          s2 += (static_cast<ldouble>(h0[k + 2 * K]) + l0[k + 2 * K]) * e;
          s3 += (static_cast<ldouble>(h0[k + 3 * K]) + l0[k + 3 * K]) * e;
        }
        d[g] = s0;
        d[g + 1] = s1;
        d[g + 2] = s2;
        d[g + 3] = s3;
        g += start_pairs_at_once;
      }
      for (; a < p; ++a, ++g) {
        const double* h0 = wdev_hi.data() + a * K;
        const double* l0 = wdev_lo.data() + a * K;
        ldouble s = d[g];
        for (std::size_t k = 0; k < m; ++k)
          s += (static_cast<ldouble>(h0[k]) + l0[k]) *
               (static_cast<ldouble>(bh[k]) + bl[k]);
        d[g] = s;
      }
    }
  }
}

}  // namespace

void start_shared_online(const MomentsInputs& inputs, std::size_t r,
                         SharedOnline& state) {
  const RowBlock rows = {r, r + 1, nullptr};
  const MomentsWorker w(inputs, rows);
  const Decay c(w);
  const std::size_t width = w.width, first = window_first(r, width);
  const auto complete = [&](std::size_t q) { return w.any_na[q] == 0; };

  int n = 0;
  for (std::size_t q = first; q <= r; ++q) n += complete(q);
  state.row_state.n = n;
  state.row_state.w = WeightSums();
  state.row_state.w.recompute(first, r, c.lambda, c.w_last, complete,
                              w.row_weights);

  RowStep row = {};
  row.n = n;
  row.slide_phase = true;
  row.s_w = state.row_state.w.s_w;
  const std::size_t p = state.columns.size();
  for (std::size_t a = 0; a < p; ++a) {
    const double* x = w.x.column(a);
    ColumnRun run = equal_run(x, first, r, complete);
    run.anchored = w.center && n > 0;
    const ldouble d = run.rebase(r, row, c.lambda, c.w_last, width, w.center,
                                 w.scale, x, complete, w.row_weights);
    state.columns[a].run = run;
    state.columns[a].d = d;
  }
  start_comoments(w, c, r, n, state);
}

void start_pair_states(const MomentsInputs& inputs, std::size_t r,
                       std::vector<PairState>& states) {
  const RowBlock rows = {r, r + 1, nullptr};
  const MomentsWorker w(inputs, rows);
  const Decay c(w);
  const std::size_t width = w.width, first = window_first(r, width);
  parallel_for(states.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t f = begin; f < end; ++f) {
      int lo, hi;
      pair_of(f, w.n_cols, lo, hi);
      const std::size_t a = hi, b = lo;
      const auto usable = [&](std::size_t q) { return w.usable(q, a, b); };
      PairState s;
      for (std::size_t q = first; q <= r; ++q) s.n += usable(q);
      s.w.recompute(first, r, c.lambda, c.w_last, usable, w.row_weights);
      RowStep row = {};
      row.n = s.n;
      row.slide_phase = true;
      row.s_w = s.w.s_w;
      s.a = equal_run(w.x.column(a), first, r, usable);
      s.a.anchored = w.center && s.n > 0;
      const ldouble v_a =
          s.a.rebase(r, row, c.lambda, c.w_last, width, w.center, true,
                     w.x.column(a), usable, w.row_weights);
      if (a == b) {
        s.b = s.a;
        s.d = v_a;
      } else {
        s.b = equal_run(w.x.column(b), first, r, usable);
        s.b.anchored = s.a.anchored;
        s.b.rebase(r, row, c.lambda, c.w_last, width, w.center, true,
                   w.x.column(b), usable, w.row_weights);
        s.d = window_comoment(w.x.column(a), w.x.column(b),
                              {s.a.ref, s.a.m}, {s.b.ref, s.b.m}, r, width,
                              c.lambda, c.w_last, usable, w.row_weights);
      }
      states[f] = s;
    }
  });
}

}  // namespace quintarel
