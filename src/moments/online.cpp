// Online workers: each column pair walks its rows once, with running sums
// decayed by lambda, extended by the entering row and reduced by the leaving
// one. No sum is ever recomputed from the window, so the rounding of every
// addition stays in the state; the long double state keeps that drift far
// below double precision over millions of rows.
#include "moments/workers.h"
#include "host/parallel.h"

namespace quintarel {

namespace {

// The value a pass stores for a pair after a row: the propagated missing
// value, the undivided co-moment, or the covariance or correlation.
inline double pair_value(const MomentsWorker& w, bool undivided,
                         std::size_t r, std::size_t a, std::size_t b,
                         int n, ldouble d, ldouble denominator, double v_a,
                         double v_b) {
  double v;
  if (w.propagated(r, a, b, v)) return v;
  if (undivided) return n < w.min_obs ? NA_REAL : static_cast<double>(d);
  return cov_value(n, w.min_obs, w.scale, d, denominator, v_a, v_b);
}

// Walks every pair f of [begin, end) through the rows of the block, from the
// state the previous block left (or from zero), calling row(q, s, r, a, b)
// after counting row r.
template <typename Row>
void walk_pairs(const MomentsWorker& w, std::size_t begin, std::size_t end,
                Row row) {
  const Decay c(w);
  for (std::size_t f = begin; f < end; ++f) {
    int lo, hi;
    pair_of(f, w.n_cols, lo, hi);
    const std::size_t a = hi, b = lo;
    PairState fresh;
    PairState& s = w.rows.states ? (*w.rows.states)[f] : fresh;
    RunningSums q(w, c, a, b, s);
    for (std::size_t r = w.rows.row_begin; r < w.rows.row_end; ++r) {
      q.count(r);
      row(q, s, r, a, b);
    }
  }
}

}  // namespace

void RollCovOnlineMatXX::step(RunningSums& q, PairState& s,
                              std::size_t r) const {
  if (width < 2) return;
  const ldouble lambda = q.lambda, lambda2 = lambda * lambda;
  q.slide(r);
  s.s_w2 = lambda2 * s.s_w2 + q.w_new * q.w_new;
  const ldouble xa = q.x_a, xb = q.x_b, wn = q.w_new;
  const bool slide_phase = r >= static_cast<std::size_t>(width);
  if (slide_phase) {
    const ldouble wo = q.w_old, xao = q.x_a_old, xbo = q.x_b_old;
    if (q.out) {
      const ldouble wl = weights[n_weights - width];
      s.s_w2 -= lambda2 * (wl * wl);
    }
    if (center && s.n > 0) {
      s.p_a = s.m_a;
      s.p_b = s.m_b;
      s.m_a = s.s_a / s.s_w;
      s.m_b = s.s_b / s.s_w;
    }
    if (scale) {
      s.v_a = lambda * s.v_a;
      s.v_b = lambda * s.v_b;
      if (q.inc) {
        s.v_a += wn * (xa - s.p_a) * (xa - s.m_a);
        s.v_b += wn * (xb - s.p_b) * (xb - s.m_b);
      }
      if (q.out) {
        s.v_a -= wo * (xao - s.p_a) * (xao - s.m_a);
        s.v_b -= wo * (xbo - s.p_b) * (xbo - s.m_b);
      }
    }
  } else if (center) {
    if (s.n > 0) {
      const ldouble q_a = s.s_a / s.s_w, q_b = s.s_b / s.s_w;
      s.p_a = s.m_a;
      s.p_b = s.m_b;
      s.m_a = q_a;
      s.m_b = q_b;
      if (q.inc && s.n >= 2 && scale) {
        s.v_a = lambda * s.v_a + wn * (xa - s.p_a) * (xa - q_a);
        s.v_b = lambda * s.v_b + wn * (xb - s.p_b) * (xb - q_b);
      } else {
        s.v_a *= lambda;
        s.v_b *= lambda;
      }
    } else {
      s.v_a *= lambda;
      s.v_b *= lambda;
    }
  } else if (!q.inc) {
    s.v_a *= lambda;
    s.v_b *= lambda;
  } else if (s.n == 1) {
    s.v_a = wn * xa * xa;
    s.v_b = wn * xb * xb;
  } else {
    s.v_a = lambda * s.v_a + wn * xa * xa;
    s.v_b = lambda * s.v_b + wn * xb * xb;
  }
  comoment_update(s.d, lambda, slide_phase, center, s.n, q.inc, q.out,
                  q.w_new, q.x_a, q.x_b, q.w_old, q.x_a_old, q.x_b_old, s.m_a,
                  s.p_b);
}

double RollCovOnlineMatXX::result(const PairState& s, std::size_t r,
                                 std::size_t a, std::size_t b) const {
  return pair_value(*this, false, r, a, b, s.n, s.d,
                    cov_denominator(s.s_w, s.s_w2),
                    static_cast<double>(s.v_a), static_cast<double>(s.v_b));
}

void RollCovOnlineMatXX::operator()(std::size_t begin, std::size_t end) {
  walk_pairs(*this, begin, end,
             [&](RunningSums& q, PairState& s, std::size_t r, std::size_t a,
                 std::size_t b) {
               step(q, s, r);
               const std::size_t k = r - rows.row_begin;
               if (a == b)
                 column_moments(k, a, s.m_a, s.d,
                                cov_denominator(s.s_w, s.s_w2));
               put_pair(matrices, k, b, a, result(s, r, a, b));
             });
}

void trace_rows(const MomentsWorker& w, RowState& state, RowTrace& trace) {
  const Decay c(w);
  const ldouble lambda2 = c.lambda * c.lambda;
  const std::size_t width = w.width;
  const ldouble wl = w.n_weights >= w.width ? w.weights[w.n_weights - width]
                                            : 0;
  int n = state.n;
  ldouble s_w = state.s_w, s_w2 = state.s_w2;
  for (std::size_t r = w.rows.row_begin; r < w.rows.row_end; ++r) {
    const std::size_t k = r - w.rows.row_begin;
    const bool inc = w.any_na[r] == 0;
    const bool out = r >= width && w.any_na[r - width] == 0;
    n += static_cast<int>(inc) - static_cast<int>(out);
    const ldouble w_new = inc ? c.w_last : 0;
    s_w = c.lambda * s_w + w_new;
    if (r >= width) s_w -= out ? c.w_leave : 0;
    s_w2 = lambda2 * s_w2 + w_new * w_new;
    if (out) s_w2 -= lambda2 * (wl * wl);
    trace.inc[k] = inc;
    trace.out[k] = out;
    trace.n[k] = n;
    trace.s_w[k] = s_w;
    trace.denominator[k] = cov_denominator(s_w, s_w2);
  }
  state.n = n;
  state.s_w = s_w;
  state.s_w2 = s_w2;
}

namespace {


// Column a through the rows of the block.
template <bool Center, bool Scale>
void walk_column(const MomentsStage& w, const SharedRows& shared,
                 ColumnState& state, std::size_t a) {
  const Decay c(w);
  const ldouble lambda = c.lambda;
  const std::size_t width = w.width;
  const RowTrace& t = shared.rows;
  ColumnTrace& trace = shared.traces[a];
  const double* x = w.x.column(a);
  ldouble s_a = state.s_a, m = state.m, p = state.p;
  ldouble v = state.v, d = state.d;
  for (std::size_t r = w.rows.row_begin; r < w.rows.row_end; ++r) {
    const std::size_t k = r - w.rows.row_begin;
    const bool inc = t.inc[k], out = t.out[k];
    const int n = t.n[k];
    const ldouble wn = inc ? c.w_last : 0;
    const ldouble xa = inc ? x[r] : 0;
    ldouble wo = 0, xo = 0;
    s_a = lambda * s_a + wn * xa;
    if (r >= width) {
      wo = out ? c.w_leave : 0;
      xo = out ? x[r - width] : 0;
      s_a -= wo * xo;
    }
    const bool slide_phase = shared.undivided || r >= width;
    if (slide_phase) {
      if (Center && n > 0) {
        p = m;
        m = s_a / t.s_w[k];
      }
      if (Scale) {
        v = lambda * v;
        if (inc) v += wn * (xa - p) * (xa - m);
        if (out) v -= wo * (xo - p) * (xo - m);
      }
    } else if (Center) {
      if (n > 0) {
        const ldouble q = s_a / t.s_w[k];
        p = m;
        m = q;
        if (Scale) {
          if (inc && n >= 2)
            v = lambda * v + wn * (xa - p) * (xa - q);
          else
            v *= lambda;
        }
      } else if (Scale) {
        v *= lambda;
      }
    } else if (Scale) {
      if (!inc)
        v *= lambda;
      else if (n == 1)
        v = wn * xa * xa;
      else
        v = lambda * v + wn * xa * xa;
    }
    comoment_update(d, lambda, slide_phase, Center, n, inc, out, wn, xa, xa,
                    wo, xo, xo, m, p);
    trace.m[k] = m;
    trace.p[k] = p;
    const double vd = static_cast<double>(v);
    if (Scale) trace.v[k] = vd;
    w.column_moments(k, a, m, d, t.denominator[k]);
    put_pair(w.matrices, k, a, a,
             pair_value(w, shared.undivided, r, a, a, n, d,
                        t.denominator[k], vd, vd));
  }
  state.s_a = s_a;
  state.m = m;
  state.p = p;
  state.v = v;
  state.d = d;
}

}  // namespace

void RollColumnsOnlineMatXX::operator()(std::size_t begin, std::size_t end) {
  for (std::size_t a = begin; a < end; ++a) {
    if (center && scale)
      walk_column<true, true>(*this, shared, states[a], a);
    else if (center)
      walk_column<true, false>(*this, shared, states[a], a);
    else if (scale)
      walk_column<false, true>(*this, shared, states[a], a);
    else
      walk_column<false, false>(*this, shared, states[a], a);
  }
}

void RollCoMomentsOnlineMatXX::operator()(std::size_t begin,
                                          std::size_t end) {
  const Decay c(*this);
  const ldouble lambda = c.lambda;
  const std::size_t width_rows = width;
  const RowTrace& t = shared.rows;
  for (std::size_t g = begin; g < end; ++g) {
    // Off-diagonal pairs only: g counts the strictly upper triangle.
    int lo, hi;
    pair_of(g, n_cols - 1, lo, hi);
    const std::size_t a = hi + 1, b = lo;
    const ColumnTrace &ta = shared.traces[a], &tb = shared.traces[b];
    const double *xa = x.column(a), *xb = x.column(b);
    ldouble d = comoments[g];
    for (std::size_t r = rows.row_begin; r < rows.row_end; ++r) {
      const std::size_t k = r - rows.row_begin;
      const bool inc = t.inc[k], out = t.out[k];
      const int n = t.n[k];
      const ldouble wn = inc ? c.w_last : 0;
      const ldouble x_a = inc ? xa[r] : 0, x_b = inc ? xb[r] : 0;
      ldouble wo = 0, x_a_old = 0, x_b_old = 0;
      if (out) {
        wo = c.w_leave;
        x_a_old = xa[r - width_rows];
        x_b_old = xb[r - width_rows];
      }
      comoment_update(d, lambda, shared.undivided || r >= width_rows, center,
                      n, inc, out, wn, x_a, x_b, wo, x_a_old, x_b_old, ta.m[k],
                      tb.p[k]);
      put_pair(matrices, k, b, a,
               pair_value(*this, shared.undivided, r, a, b, n, d,
                          t.denominator[k], ta.v[k], tb.v[k]));
    }
    comoments[g] = d;
  }
}

SharedOnline::SharedOnline(std::size_t n_cols, std::size_t block_rows)
    : row_trace(block_rows),
      columns(block_rows > 0 ? n_cols : 0),
      traces(block_rows > 0 ? n_cols : 0, ColumnTrace(block_rows)),
      comoments(block_rows > 0 && n_cols > 0 ? n_cols * (n_cols - 1) / 2
                                               : 0) {}

void shared_online_block(const MomentsInputs& inputs,
                         const MomentsOutputs& out, std::size_t r0,
                         std::size_t r1, bool undivided, SharedOnline& state) {
  const SharedRows shared = {state.row_trace, state.traces, undivided};
  const RowBlock rows = {r0, r1, nullptr};
  RollColumnsOnlineMatXX column_pass(inputs, out, rows, shared, state.columns);
  trace_rows(column_pass, state.row_state, state.row_trace);
  column_pass(0, state.columns.size());
  if (out.n_obs)
    for (std::size_t k = 0; k < r1 - r0; ++k)
      (*out.n_obs)[k] = state.row_trace.n[k];
  RollCoMomentsOnlineMatXX pair_pass(inputs, out, rows, shared,
                                     state.comoments);
  parallel_for(state.comoments.size(),
               [&](std::size_t b, std::size_t e) { pair_pass(b, e); });
}

}  // namespace quintarel
