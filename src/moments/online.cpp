// Online workers: each column pair walks its rows once, with running sums
// decayed by lambda, extended by the entering row and reduced by the leaving
// one. The long double state keeps the rounding of ordinary rows far below
// double precision over millions of rows; a row whose magnitude dwarfs the
// window's leaves rounding that its removal does not remove, and the guard
// (moments/guard.h) then recomputes the sums from the window.
#include "moments/workers.h"
#include <algorithm>
#include "host/memory.h"
#include "host/parallel.h"

namespace quintarel {

namespace {

// The value a pass stores for a pair after a row: the propagated missing
// value, the undivided co-moment, or the covariance or correlation.
inline double pair_value(const MomentsWorker& w, bool undivided,
                         std::size_t r, std::size_t a, std::size_t b,
                         int n, ldouble d, ldouble per_denominator, double v_a,
                         double v_b) {
  double v;
  if (w.propagated(r, a, b, v)) return v;
  if (undivided)
    return n < w.min_obs || (n >= 2 && std::isinf(per_denominator))
               ? NA_REAL
               : static_cast<double>(d);
  return cov_value(n, w.min_obs, w.scale, d, per_denominator, v_a, v_b);
}

// Walks every pair f of [begin, end) through the rows of the block, from the
// state the previous block left (or from zero), calling row(q, s, r, a, b)
// after advancing the pair's count and weights over row r. Returns the
// recomputations of weight sums the guard called for.
template <typename Row>
std::uint64_t walk_pairs(const MomentsWorker& w, std::size_t begin,
                         std::size_t end, Row row) {
  const Decay c(w);
  const std::size_t width = w.width;
  std::uint64_t recomputed = 0;
  for (std::size_t f = begin; f < end; ++f) {
    int lo, hi;
    pair_of(f, w.n_cols, lo, hi);
    const std::size_t a = hi, b = lo;
    PairState fresh;
    PairState& s = w.rows.states ? (*w.rows.states)[f] : fresh;
    RunningSums q(w, c, a, b, s);
    for (std::size_t r = w.rows.row_begin; r < w.rows.row_end; ++r) {
      q.advance(r, r >= width);
      row(q, s, r, a, b);
    }
    recomputed += q.weight_recomputes;
  }
  return recomputed;
}

}  // namespace

void OnlineCovariances::step(RunningSums& q, PairState& s) const {
  if (width < 2) return;
  const ldouble lambda = q.c.lambda;
  Deviations da, db;
  // v is kept whether or not it is a correlation's divisor: it is the
  // diagonal element the guard weighs the pair's bound against.
  s.a.step(lambda, q.row, center, true, q.x_a, q.x_a_old, da);
  s.b.step(lambda, q.row, center, true, q.x_b, q.x_b_old, db);
  q.c.bound(s.a.bound, q.row, s.a.ref, q.x_a, q.x_a_old);
  q.c.bound(s.b.bound, q.row, s.b.ref, q.x_b, q.x_b_old);
  comoment_update(s.d, lambda, q.row.slide_phase, center, q.row.n,
                  q.row.inc, q.row.out, q.row.w_new, da.in_m, db.in_p,
                  q.row.w_old, da.out_m, db.out_p);
}

bool OnlineCovariances::guard(RunningSums& q, PairState& s, std::size_t r,
                              std::size_t a, std::size_t b) const {
  const ldouble s_w = q.row.s_w;
  const bool scheduled = scheduled_rebase(r, width);
  if (!scheduled && s.a.vouched(s.a.v, s_w) && s.b.vouched(s.b.v, s_w))
    return false;
  const auto pair_usable = [&](std::size_t t) { return usable(t, a, b); };
  const ldouble lambda = q.c.lambda, w_last = q.c.w_last;
  const ldouble v_a = s.a.rebase(r, q.row, lambda, w_last, width, center,
                                 true, x.column(a), pair_usable, row_weights);
  if (a == b) {
    s.b = s.a;
    s.d = v_a;
  } else {
    s.b.rebase(r, q.row, lambda, w_last, width, center, true, x.column(b),
               pair_usable, row_weights);
    s.d = window_comoment(x.column(a), x.column(b), {s.a.ref, s.a.m},
                          {s.b.ref, s.b.m}, r, width, lambda, w_last,
                          pair_usable, row_weights);
  }
  return true;
}

double OnlineCovariances::result(const PairState& s, std::size_t r,
                                 std::size_t a, std::size_t b) const {
  return pair_value(*this, false, r, a, b, s.n, s.d,
                    cov_per_denominator(s.w), s.a.spread(center, s.n),
                    s.b.spread(center, s.n));
}

void OnlineCovariances::operator()(std::size_t begin, std::size_t end) {
  std::uint64_t scheduled = 0, called = 0;
  const std::uint64_t weights = walk_pairs(
      *this, begin, end,
      [&](RunningSums& q, PairState& s, std::size_t r, std::size_t a,
          std::size_t b) {
        step(q, s);
        const bool rebased = guard(q, s, r, a, b);
        if (rebased) ++(scheduled_rebase(r, width) ? scheduled : called);
        const std::size_t k = r - rows.row_begin;
        // The first column's unit stands for the window's: where pairs
        // differ in their rows, the chains' rank-two test rejects the
        // window whatever unit they are given.
        if (units && rows.write && a == 0 && b == 0) {
          const ldouble u = cov_per_denominator(s.w);
          units[k] = std::isinf(u) ? 0 : static_cast<double>(u);
        }
        if (rows.write && rows.wants(k)) {
          if (a == b)
            column_moments(k, a, s.a.mean(), s.d, cov_per_denominator(s.w));
          put_lower(matrices, k, b, a, result(s, r, a, b));
        }
        if (!rebased && center && (r + 1) % width == 0) {
          const auto pair_usable = [&](std::size_t t) {
            return usable(t, a, b);
          };
          s.a.reanchor(r, q.row, q.c.lambda, q.c.w_last, width, true,
                       x.column(a), pair_usable, false, row_weights);
          s.b.reanchor(r, q.row, q.c.lambda, q.c.w_last, width, true,
                       x.column(b), pair_usable, false, row_weights);
        }
      });
  guard_counts.scheduled += scheduled;
  guard_counts.pairs += called;
  guard_counts.weights += weights;
}

void trace_rows(const MomentsWorker& w, RowState& state, RowTrace& trace) {
  const Decay c(w);
  const std::size_t width = w.width;
  int n = state.n;
  WeightSums ws = state.w;
  std::uint64_t recomputed = 0;
  for (std::size_t r = w.rows.row_begin; r < w.rows.row_end; ++r) {
    const std::size_t k = r - w.rows.row_begin;
    const bool inc = w.any_na[r] == 0;
    const bool out = r >= width && w.any_na[r - width] == 0;
    n += static_cast<int>(inc) - static_cast<int>(out);
    ws.step(c.lambda, inc ? c.w_last * w.own(r) : 0, out,
            out ? c.w_leave * w.own(r - width) : 0);
    const bool scheduled = scheduled_rebase(r, width);
    if (scheduled || !ws.vouched()) {
      recomputed += !scheduled;
      ws.recompute(window_first(r, width), r, c.lambda, c.w_last,
                   [&](std::size_t q) { return w.any_na[q] == 0; },
                   w.row_weights);
    }
    trace.inc[k] = inc;
    trace.out[k] = out;
    trace.n[k] = n;
    trace.s_w[k] = ws.s_w;
    trace.per_denominator[k] = cov_per_denominator(ws);
    trace.scheduled[k] = scheduled;
    trace.anchor[k] = (r + 1) % width == 0;
  }
  state.n = n;
  state.w = ws;
  guard_counts.weights += recomputed;
}

namespace {

// Column a through the rows of the block.
void walk_column(const MomentsStage& w, const SharedRows& shared,
                 ColumnState& state, std::size_t a) {
  const Decay c(w);
  const ldouble lambda = c.lambda;
  const std::size_t width = w.width;
  const bool center = w.center, scale = w.scale;
  const RowTrace& t = shared.rows;
  ColumnTrace& trace = shared.traces[a];
  const double* x = w.x.column(a);
  const auto complete = [&](std::size_t q) { return w.any_na[q] == 0; };
  ColumnRun run = state.run;
  ldouble d = state.d;
  trace.rebased.clear();
  bool split = true;
  std::uint64_t n_scheduled = 0, n_called = 0;
  for (std::size_t r = w.rows.row_begin; r < w.rows.row_end; ++r) {
    const std::size_t k = r - w.rows.row_begin;
    RowStep row;
    row.inc = t.inc[k];
    row.out = t.out[k];
    row.n = t.n[k];
    row.slide_phase = shared.undivided || r >= width;
    row.w_new = row.inc ? c.w_last * w.own(r) : 0;
    row.w_old = row.out ? c.w_leave * w.own(r - width) : 0;
    row.s_w = t.s_w[k];
    Deviations dev;
    const double x_in = row.inc ? x[r] : 0;
    const double x_out = row.out ? x[r - width] : 0;
    run.step(lambda, row, center, scale, x_in, x_out, dev);
    // Only the factors of a row that enters (leaves) are read; the others
    // are left zero, so that a deviation that is not used, infinite after
    // an infinite value, cannot send the block to the long doubles.
    const ExactFactors f = {row.inc ? row.w_new * dev.in_m : 0,
                            row.out ? row.w_old * dev.out_m : 0,
                            row.inc ? dev.in_p : 0,
                            row.out ? dev.out_p : 0};
    if (split) {
      FirstFactors& first = trace.first[k];
      SecondFactors& second = trace.second[k];
      split = split_exactly(f.first_in, first.in) &
              split_exactly(f.first_out, first.out) &
              split_exactly(f.second_in, second.in) &
              split_exactly(f.second_out, second.out);
      if (!split)
        for (std::size_t j = 0; j < k; ++j)
          trace.exact[j] = {trace.first[j].in.value(),
                            trace.first[j].out.value(),
                            trace.second[j].in.value(),
                            trace.second[j].out.value()};
    }
    if (!split) trace.exact[k] = f;
    c.bound(run.bound, row, run.ref, x_in, x_out);
    comoment_update(d, lambda, row.slide_phase, center, row.n, row.inc,
                    row.out, row.w_new, dev.in_m, dev.in_p, row.w_old,
                    dev.out_m, dev.out_p);
    const bool scheduled = t.scheduled[k];
    const bool rebased = scheduled || !run.vouched(d, row.s_w);
    if (rebased) {
      d = run.rebase(r, row, lambda, c.w_last, width, center, scale, x,
                     complete, w.row_weights);
      trace.rebased.push_back({k, {run.ref, run.m}, scheduled});
      ++(scheduled ? n_scheduled : n_called);
    }
    // Only the windows kept are written: each row writes a slice of its
    // own, a cache line missed, and the sinks read the kept rows alone.
    if (w.rows.write && w.rows.wants(k)) {
      const double vd = scale ? run.spread(center, row.n) : 0;
      trace.v[k] = vd;
      w.column_moments(k, a, run.mean(), d, t.per_denominator[k]);
      put_pair(w.matrices, k, a, a,
               pair_value(w, shared.undivided, r, a, a, row.n, d,
                          t.per_denominator[k], vd, vd));
    }
    if (!rebased && center && t.anchor[k])
      run.reanchor(r, row, lambda, c.w_last, width, scale, x, complete, false,
                   w.row_weights);
  }
  state.run = run;
  state.d = d;
  trace.split = split;
  guard_counts.scheduled += n_scheduled;
  guard_counts.columns += n_called;
}

}  // namespace

void OnlineColumnSums::operator()(std::size_t begin, std::size_t end) {
  for (std::size_t a = begin; a < end; ++a)
    walk_column(*this, shared, states[a], a);
}

namespace {

// What a row does to every pair's co-moment, the cases of comoment_update,
// which depend on the row alone when every pair has the same rows.
enum RowRule : unsigned char { add_in = 1, take_out = 2, restart = 4 };

unsigned char row_rule(bool slide_phase, bool center, int n, bool inc,
                       bool out) {
  if (slide_phase)
    return static_cast<unsigned char>((inc ? add_in : 0) |
                                      (out ? take_out : 0));
  if (center) return inc && n >= 2 ? add_in : 0;
  if (!inc) return 0;
  return n == 1 ? restart | add_in : add_in;
}

// The first pair of the second column b in the pass's order.
inline std::size_t first_pair(std::size_t b, std::size_t n_cols) {
  return b * (n_cols - 1) - b * (b - 1) / 2;
}

// The factors of pairs (a_i, b) whose columns all split exactly: read and
// added back.
template <int L>
struct SplitFactors {
  const FirstFactors* a[L];
  const SecondFactors* b;
  ldouble a_in(int i, std::size_t k) const { return a[i][k].in.value(); }
  ldouble a_out(int i, std::size_t k) const { return a[i][k].out.value(); }
  ldouble b_in(std::size_t k) const { return b[k].in.value(); }
  ldouble b_out(std::size_t k) const { return b[k].out.value(); }
};

// The same where some column did not: each column's factors as it has them.
template <int L>
struct TraceFactors {
  const ColumnTrace* a[L];
  const ColumnTrace* b;
  ldouble a_in(int i, std::size_t k) const { return a[i]->first_in(k); }
  ldouble a_out(int i, std::size_t k) const { return a[i]->first_out(k); }
  ldouble b_in(std::size_t k) const { return b->second_in(k); }
  ldouble b_out(std::size_t k) const { return b->second_out(k); }
};

// The co-moments d[0 .. L) of the pairs (a_i, b) over rows [k0, k1) of the
// block from their factors, as comoment_update computes them, operation for
// operation: a product of the first column's factor with the second's is
// the product comoment_update forms last. `unit`: lambda is 1 (equal
// weights), whose products are exact and are left out. store(k, d) after
// each row marked in `writes`.
template <int L, bool unit, typename Factors, typename Store>
void recursion_rows(ldouble* d_io, const Factors& f,
                    const unsigned char* rules, const unsigned char* writes,
                    ldouble lambda, std::size_t k0, std::size_t k1,
                    Store store) {
  // Locals, so that the lanes' sums stay in the x87 registers through the
  // rows instead of going through memory at each of them.
  ldouble d[L];
  for (int i = 0; i < L; ++i) d[i] = d_io[i];
  for (std::size_t k = k0; k < k1; ++k) {
    const unsigned char rule = rules[k];
    if (rule == (add_in | take_out)) {
      const ldouble b_in = f.b_in(k), b_out = f.b_out(k);
      for (int i = 0; i < L; ++i) {
        if (!unit) d[i] = lambda * d[i];
        d[i] += f.a_in(i, k) * b_in;
        d[i] -= f.a_out(i, k) * b_out;
      }
    } else if (rule & restart) {
      const ldouble b_in = f.b_in(k);
      for (int i = 0; i < L; ++i) d[i] = f.a_in(i, k) * b_in;
    } else {
      for (int i = 0; i < L; ++i) {
        if (!unit) d[i] = lambda * d[i];
        if (rule & add_in) d[i] += f.a_in(i, k) * f.b_in(k);
        if (rule & take_out) d[i] -= f.a_out(i, k) * f.b_out(k);
      }
    }
    if (writes[k]) store(k, d);
  }
  for (int i = 0; i < L; ++i) d_io[i] = d[i];
}

template <int L, typename Factors, typename Store>
void recursion_rows(ldouble* d, const Factors& f, const unsigned char* rules,
                    const unsigned char* writes, ldouble lambda,
                    std::size_t k0, std::size_t k1, Store store) {
  if (lambda == 1)
    recursion_rows<L, true>(d, f, rules, writes, lambda, k0, k1, store);
  else
    recursion_rows<L, false>(d, f, rules, writes, lambda, k0, k1, store);
}

}  // namespace

template <int L>
void OnlineCoMoments::pairs(std::size_t g, std::size_t b, std::size_t a0,
                            const PairRows& pr, PairCounts& counts) {
  const Decay c(*this);
  const ldouble lambda = c.lambda;
  const RowTrace& t = shared.rows;
  const std::size_t n_rows = rows.row_end - rows.row_begin;
  const auto complete = [&](std::size_t q) { return any_na[q] == 0; };
  const ColumnTrace& tb = shared.traces[b];
  const ColumnTrace* ta[L];
  bool split = tb.split;
  for (int i = 0; i < L; ++i) {
    ta[i] = &shared.traces[a0 + i];
    split = split && ta[i]->split;
  }
  ldouble d[L];
  for (int i = 0; i < L; ++i) d[i] = comoments[g + i];
  const auto store_lane = [&](std::size_t k, int i, ldouble v) {
    put_lower(matrices, k, b, a0 + i,
              pair_value(*this, shared.undivided, rows.row_begin + k, a0 + i,
                         b, t.n[k], v, t.per_denominator[k], ta[i]->v[k],
                         tb.v[k]));
  };
  // pair_value's cases that depend on the row alone are decided once per
  // row (pr.na); the propagated missing values, which depend on the pair,
  // take pair_value itself.
  const std::size_t n = matrices.n;
  // Inlined into the recursion, which would otherwise pass the lanes' sums
  // through memory at every row it writes.
  const auto store = [&](std::size_t k,
                         const ldouble* v) QUINTAREL_ROW_ATTRIBUTE {
    if (propagate_na) {
      for (int i = 0; i < L; ++i) store_lane(k, i, v[i]);
      return;
    }
    double* to = matrices.slice(k) + a0 + n * b;
    if (pr.na[k]) {
      for (int i = 0; i < L; ++i) to[i] = NA_REAL;
    } else if (shared.undivided) {
      for (int i = 0; i < L; ++i) to[i] = static_cast<double>(v[i]);
    } else if (!scale) {
      const ldouble per = t.per_denominator[k];
      for (int i = 0; i < L; ++i) to[i] = static_cast<double>(v[i] * per);
    } else {
      const double v_b = tb.v[k];
      for (int i = 0; i < L; ++i) {
        const double v_a = ta[i]->v[k];
        to[i] = correlation_divisors(v_a, v_b)
                    ? static_cast<double>(v[i] /
                                          (std::sqrt(v_a) * std::sqrt(v_b)))
                    : NA_REAL;
      }
    }
  };
  // Rows k0 .. k1 - 1 by the recursion, from the split factors or, where
  // some could not be split, the long double ones.
  SplitFactors<L> split_factors;
  TraceFactors<L> trace_factors;
  split_factors.b = tb.second.data();
  trace_factors.b = &tb;
  for (int i = 0; i < L; ++i) {
    split_factors.a[i] = ta[i]->first.data();
    trace_factors.a[i] = ta[i];
  }
  const auto recursion = [&](std::size_t k0, std::size_t k1,
                             const unsigned char* writes) {
    if (split)
      recursion_rows<L>(d, split_factors, pr.rules, writes, lambda, k0, k1,
                        store);
    else
      recursion_rows<L>(d, trace_factors, pr.rules, writes, lambda, k0, k1,
                        store);
  };
  // Between the rows where a column of the pairs was recomputed the
  // recursion runs undisturbed; at each of them the co-moments of its
  // pairs are recomputed after the row's update, before they are stored.
  const std::vector<Rebase>& eb = tb.rebased;
  std::size_t ib = 0, ia[L];
  for (int i = 0; i < L; ++i) ia[i] = 0;
  std::size_t k0 = 0;
  for (;;) {
    std::size_t k = ib < eb.size() ? eb[ib].k : n_rows;
    for (int i = 0; i < L; ++i)
      if (ia[i] < ta[i]->rebased.size())
        k = std::min(k, ta[i]->rebased[ia[i]].k);
    if (k >= n_rows) {
      recursion(k0, n_rows, pr.writes);
      break;
    }
    recursion(k0, k, pr.writes);
    recursion(k, k + 1, pr.none);
    const std::size_t r = rows.row_begin + k;
    const bool kb = ib < eb.size() && eb[ib].k == k;
    for (int i = 0; i < L; ++i) {
      const std::vector<Rebase>& ea = ta[i]->rebased;
      const bool ka = ia[i] < ea.size() && ea[ia[i]].k == k;
      if (ka || kb) {
        const std::size_t a = a0 + i;
        const bool scheduled =
            (ka && ea[ia[i]].scheduled) || (kb && eb[ib].scheduled);
        ++(scheduled ? counts.scheduled : counts.called);
        Centre ca, cb;
        if (center) {
          ca = ka ? ea[ia[i]].centre
                  : window_centre(x.column(a), r, width, lambda, c.w_last,
                                  complete, row_weights);
          cb = kb ? eb[ib].centre
                  : window_centre(x.column(b), r, width, lambda, c.w_last,
                                  complete, row_weights);
        }
        d[i] = t.n[k] == 0 ? 0
                           : window_comoment(x.column(a), x.column(b), ca, cb,
                                             r, width, lambda, c.w_last,
                                             complete, row_weights);
      }
      if (ka) ++ia[i];
    }
    if (kb) ++ib;
    if (pr.writes[k]) store(k, d);
    k0 = k + 1;
  }
  for (int i = 0; i < L; ++i) comoments[g + i] = d[i];
}

void OnlineCoMoments::operator()(std::size_t begin, std::size_t end) {
  if (begin >= end) return;
  const RowTrace& t = shared.rows;
  const std::size_t n_rows = rows.row_end - rows.row_begin;
  const std::size_t p = n_cols;
  std::vector<unsigned char> rules(n_rows), writes(n_rows), none(n_rows, 0),
      na(n_rows);
  for (std::size_t k = 0; k < n_rows; ++k) {
    const std::size_t r = rows.row_begin + k;
    rules[k] = row_rule(shared.undivided || r >= static_cast<std::size_t>(width),
                        center, t.n[k], t.inc[k], t.out[k]);
    writes[k] = rows.write && rows.wants(k);
    const int n = t.n[k];
    const bool no_denominator = std::isinf(t.per_denominator[k]);
    na[k] = shared.undivided ? n < min_obs || (n >= 2 && no_denominator)
                             : n < 2 || n < min_obs || no_denominator;
  }
  const PairRows pr = {rules.data(), writes.data(), none.data(), na.data()};
  PairCounts counts;
  std::size_t b = 0;
  while (first_pair(b + 1, p) <= begin) ++b;
  // Four pairs of one second column at a time: each row's factors of b are
  // read once for the four, and their sums are independent chains the
  // processor overlaps. Which pairs go together changes no result.
  for (std::size_t g = begin; g < end; ++b) {
    const std::size_t run_end = std::min(end, first_pair(b + 1, p));
    while (g < run_end) {
      const std::size_t a0 = b + 1 + (g - first_pair(b, p));
      if (run_end - g >= 4) {
        pairs<4>(g, b, a0, pr, counts);
        g += 4;
      } else {
        pairs<1>(g, b, a0, pr, counts);
        g += 1;
      }
    }
  }
  guard_counts.scheduled += counts.scheduled;
  guard_counts.pairs += counts.called;
}

SharedOnline::SharedOnline(std::size_t n_cols, std::size_t block_rows)
    : row_trace(block_rows),
      columns(block_rows > 0 ? n_cols : 0),
      traces(block_rows > 0 ? n_cols : 0, ColumnTrace(block_rows)),
      comoments(allocate_or_report(
          sizeof(ldouble) * 0.5 * n_cols * n_cols, [&] {
            return std::vector<ldouble>(
                block_rows > 0 && n_cols > 0 ? n_cols * (n_cols - 1) / 2 : 0);
          })) {}

void shared_online_block(const MomentsInputs& inputs,
                         const MomentsOutputs& out, const RowBlock& rows,
                         bool undivided, SharedOnline& state) {
  const SharedRows shared = {state.row_trace, state.traces, undivided};
  OnlineColumnSums column_pass(inputs, out, rows, shared, state.columns);
  trace_rows(column_pass, state.row_state, state.row_trace);
  // Over a thousand rows a column's walk takes tens of microseconds: long
  // enough for the other threads to be woken before the first one.
  parallel_for(state.columns.size(),
               [&](std::size_t b, std::size_t e) { column_pass(b, e); },
               rows.row_end - rows.row_begin >= 1024);
  if (out.n_obs && rows.write)
    for (std::size_t k = 0; k < rows.row_end - rows.row_begin; ++k)
      out.n_obs[k] = state.row_trace.n[k];
  if (out.units && rows.write)
    for (std::size_t k = 0; k < rows.row_end - rows.row_begin; ++k) {
      const ldouble u = state.row_trace.per_denominator[k];
      out.units[k] = std::isinf(u) ? 0 : static_cast<double>(u);
    }
  OnlineCoMoments pair_pass(inputs, out, rows, shared, state.comoments);
  parallel_for(state.comoments.size(),
               [&](std::size_t b, std::size_t e) { pair_pass(b, e); });
  if (rows.write)
    mirror_block(out.matrices, rows.row_end - rows.row_begin, rows.wanted);
}

namespace {

// Copies the strict lower triangle of slices [k0, k1) to the upper, bit for
// bit.
void mirror_lower(const Slices& matrices, std::size_t k0, std::size_t k1) {
  const std::size_t n = matrices.n;
  // In tiles, so that the lines of the rows read stay in cache while the
  // tile's columns are written.
  const std::size_t tile = 32;
  for (std::size_t k = k0; k < k1; ++k) {
    double* s = matrices.slice(k);
    for (std::size_t j0 = 0; j0 < n; j0 += tile) {
      const std::size_t j1 = std::min(n, j0 + tile);
      for (std::size_t i0 = j0; i0 < n; i0 += tile) {
        const std::size_t i1 = std::min(n, i0 + tile);
        for (std::size_t i = i0; i < i1; ++i)
          for (std::size_t j = j0; j < std::min(j1, i); ++j)
            s[j + n * i] = s[i + n * j];
      }
    }
  }
}

}  // namespace

void mirror_block(const Slices& matrices, std::size_t windows,
                  const unsigned char* wanted) {
  // Each thread mirrors whole slices, which it alone writes.
  parallel_for(windows, [&](std::size_t b, std::size_t e) {
    for (std::size_t k = b; k < e; ++k)
      if (!wanted || wanted[k]) mirror_lower(matrices, k, k + 1);
  });
}

}  // namespace quintarel
