// Online workers: each column pair walks its rows once, with running sums
// decayed by lambda, extended by the entering row and reduced by the leaving
// one. No sum is ever recomputed from the window, so the rounding of every
// addition stays in the state; the long double state keeps that drift far
// below double precision over millions of rows.
#include "moments/workers.h"

namespace quintarel {

namespace {

// Walks every pair f of [begin, end) through the rows of the block, from the
// state the previous block left (or from zero), calling row(q, s, r, a, b)
// after counting row r.
template <typename Row>
void walk_pairs(const MomentsWorker& w, std::size_t begin, std::size_t end,
                Row row) {
  const ldouble lambda = decay_of(w.weights);
  for (std::size_t f = begin; f < end; ++f) {
    int lo, hi;
    pair_of(f, w.n_cols, lo, hi);
    const std::size_t a = hi, b = lo;
    PairState fresh;
    PairState& s = w.rows.states ? (*w.rows.states)[f] : fresh;
    RunningSums q(w, lambda, a, b, s);
    for (std::size_t r = w.rows.row_begin; r < w.rows.row_end; ++r) {
      q.count(r);
      row(q, s, r, a, b);
    }
  }
}

// Walks every column a of [begin, end) through the rows of the block as the
// pair (a, a), from the column's state in rows.states, calling
// row(q, s, r, k, a) after counting row r (k = r - row_begin).
template <typename Row>
void walk_columns(const MomentsWorker& w, std::size_t begin, std::size_t end,
                  Row row) {
  const ldouble lambda = decay_of(w.weights);
  for (std::size_t a = begin; a < end; ++a) {
    PairState& s = (*w.rows.states)[a];
    RunningSums q(w, lambda, a, a, s);
    for (std::size_t r = w.rows.row_begin; r < w.rows.row_end; ++r) {
      q.count(r);
      row(q, s, r, r - w.rows.row_begin, a);
    }
  }
}

// One row's update of the co-moment d of (a, b), given the row's entering
// and leaving observations and the means after the row's update: m_a, the
// mean of a, and p_b, the mean of b before the row. Pairing the new mean of
// one column with the previous mean of the other makes the update exact for
// the weighted sums.
void comoment_step(ldouble& d, const RunningSums& q, bool slide_phase,
                          bool center, int n, ldouble m_a, ldouble p_b) {
  const ldouble lambda = q.lambda;
  if (slide_phase) {
    d = lambda * d;
    if (q.inc) d += q.w_new * (q.x_a - m_a) * (q.x_b - p_b);
    if (q.out) d -= q.w_old * (q.x_a_old - m_a) * (q.x_b_old - p_b);
  } else if (center) {
    if (q.inc && n >= 2)
      d = lambda * d + q.w_new * (q.x_a - m_a) * (q.x_b - p_b);
    else
      d *= lambda;  // nothing entered, or the window's first observation
  } else if (!q.inc) {
    d *= lambda;
  } else if (n == 1) {
    d = q.w_new * q.x_a * q.x_b;
  } else {
    d = lambda * d + q.w_new * q.x_a * q.x_b;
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
        s.v_b = lambda * s.v_b + wn * (xb - q_b) * (xb - s.p_b);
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
  comoment_step(s.d, q, slide_phase, center, s.n, s.m_a, s.p_b);
}

double RollCovOnlineMatXX::result(const PairState& s, std::size_t r,
                                 std::size_t a, std::size_t b) const {
  double v;
  if (propagated(r, a, b, v)) return v;
  return cov_value(s.n, min_obs, scale, s.d, cov_denominator(s.s_w, s.s_w2),
                   static_cast<double>(s.v_a), static_cast<double>(s.v_b));
}

void RollCovOnlineMatXX::operator()(std::size_t begin, std::size_t end) {
  walk_pairs(*this, begin, end,
             [&](RunningSums& q, PairState& s, std::size_t r, std::size_t a,
                 std::size_t b) {
               step(q, s, r);
               put_pair(cov_cube, r - rows.row_begin, b, a,
                        result(s, r, a, b));
             });
}

void RollColumnsOnlineMatXX::operator()(std::size_t begin, std::size_t end) {
  walk_columns(*this, begin, end,
               [&](RunningSums& q, PairState& s, std::size_t r, std::size_t k,
                   std::size_t a) {
                 step(q, s, r);
                 // What every pair with this column reads: the means around
                 // the row, and the second moments in the two association
                 // orders the pair updates use for its first and second
                 // column.
                 ColumnTrace& t = traces[a];
                 t.m[k] = s.m_a;
                 t.p[k] = s.p_a;
                 t.v_first[k] = static_cast<double>(s.v_a);
                 t.v_second[k] = static_cast<double>(s.v_b);
                 if (a == 0) {
                   shared.n[k] = s.n;
                   shared.denominator[k] = cov_denominator(s.s_w, s.s_w2);
                 }
                 put_pair(cov_cube, k, a, a, result(s, r, a, a));
               });
}

void RollCoMomentsOnlineMatXX::operator()(std::size_t begin,
                                          std::size_t end) {
  const ldouble lambda = decay_of(weights);
  for (std::size_t g = begin; g < end; ++g) {
    // Off-diagonal pairs only: g counts the strictly upper triangle.
    int lo, hi;
    pair_of(g, n_cols - 1, lo, hi);
    const std::size_t a = hi + 1, b = lo;
    ldouble& d = comoments[g];
    PairState scratch;
    RunningSums q(*this, lambda, a, b, scratch);
    const ColumnTrace &ta = traces[a], &tb = traces[b];
    for (std::size_t r = rows.row_begin; r < rows.row_end; ++r) {
      const std::size_t k = r - rows.row_begin;
      q.count(r);
      const int n = shared.n[k];
      // The pair's own sums are those of its columns: only the observations
      // are needed here.
      q.observe(r);
      double v;
      if (undivided) {
        if (width >= 2)
          comoment_step(d, q, true, true, n, ta.m[k], tb.p[k]);
        else
          d = q.inc ? q.w_new * (q.x_a - ta.m[k]) * (q.x_b - tb.m[k]) : 0;
        if (!propagated(r, a, b, v))
          v = n < min_obs ? NA_REAL : static_cast<double>(d);
      } else {
        if (width >= 2)
          comoment_step(d, q, r >= static_cast<std::size_t>(width), center, n,
                        ta.m[k], tb.p[k]);
        if (!propagated(r, a, b, v))
          v = cov_value(n, min_obs, scale, d, shared.denominator[k],
                        ta.v_first[k], tb.v_second[k]);
      }
      put_pair(cov_cube, k, b, a, v);
    }
  }
}

void RollCrossProdOnlineMatXX::step(RunningSums& q, PairState& s,
                                    std::size_t r) const {
  if (width >= 2) {
    // One rule for every row, before and after the window is full.
    q.slide(r);
    if (s.n > 0) {
      s.p_a = s.m_a;
      s.p_b = s.m_b;
      s.m_a = s.s_a / s.s_w;
      s.m_b = s.s_b / s.s_w;
    }
    comoment_step(s.d, q, true, true, s.n, s.m_a, s.p_b);
  } else if (q.inc) {
    // A one-row window is rebuilt from its row alone.
    const ldouble w_new = q.w_last;
    s.s_w = w_new;
    s.s_a = w_new * static_cast<ldouble>(value(r, q.a));
    s.s_b = w_new * static_cast<ldouble>(value(r, q.b));
    s.m_a = s.s_a / s.s_w;
    s.m_b = s.s_b / s.s_w;
    s.d = w_new * (value(r, q.a) - s.m_a) * (value(r, q.b) - s.m_b);
  } else {
    s.s_w = s.s_a = s.s_b = s.d = 0;
  }
}

void RollCrossProdOnlineMatXX::record(const PairState& s, std::size_t r,
                                      std::size_t a) {
  const std::size_t k = r - rows.row_begin;
  mean(k, a) = static_cast<double>(s.m_a);
  if (a == static_cast<std::size_t>(n_cols - 1)) {
    n_obs[k] = s.n;
    sum_w[k] = static_cast<double>(s.s_w);
  }
  double v;
  if (!propagated(r, a, a, v))
    v = s.n < min_obs ? NA_REAL : static_cast<double>(s.d);
  put_pair(cross_prod, k, a, a, v);
}

void RollCrossProdOnlineMatXX::operator()(std::size_t begin, std::size_t end) {
  walk_columns(*this, begin, end,
               [&](RunningSums& q, PairState& s, std::size_t r, std::size_t k,
                   std::size_t a) {
                 step(q, s, r);
                 record(s, r, a);
                 traces[a].m[k] = s.m_a;
                 traces[a].p[k] = s.p_a;
                 if (a == 0) shared.n[k] = s.n;
               });
}

}  // namespace quintarel
