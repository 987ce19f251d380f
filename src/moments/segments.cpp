#include "moments/segments.h"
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
  // In the pair pass's order: by the second column b, then the first, a.
  std::size_t g = 0;
  for (std::size_t b = 0; b + 1 < p; ++b) {
    for (std::size_t a = b + 1; a < p; ++a, ++g) {
      // Each column's centre as its rebase left it (none uncentred), as the
      // pair pass takes it from the column pass.
      Centre ca, cb;
      if (w.center) {
        ca = {state.columns[a].run.ref, state.columns[a].run.m};
        cb = {state.columns[b].run.ref, state.columns[b].run.m};
      }
      state.comoments[g] =
          n == 0 ? 0
                 : window_comoment(w.x.column(a), w.x.column(b), ca, cb, r,
                                   width, c.lambda, c.w_last, complete,
                                   w.row_weights);
    }
  }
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
