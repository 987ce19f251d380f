// Online workers: each column pair walks its rows once, with running sums
// decayed by lambda, extended by the entering row and reduced by the leaving
// one. No sum is ever recomputed from the window, so the rounding of every
// addition stays in the state; the long double state keeps that drift far
// below double precision over millions of rows.
#include "moments/workers.h"

namespace quintarel {

namespace {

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

  RunningSums(const MomentsWorker& w, ldouble lambda, std::size_t a,
              std::size_t b, PairState& s)
      : w(w), lambda(lambda),
        w_last(w.n_weights > 0 ? w.weights[w.n_weights - 1] : 0),
        w_leave(w.n_weights >= w.width
                    ? lambda * static_cast<ldouble>(
                                   w.weights[w.n_weights - w.width])
                    : 0),
        a(a), b(b), s(s) {}

  void count(std::size_t r) {
    const std::size_t width = w.width;
    inc = w.usable(r, a, b);
    out = r >= width && w.usable(r - width, a, b);
    s.n += static_cast<int>(inc) - static_cast<int>(out);
  }

  // Entering row, then (in the slide phase) the leaving row. The decay applies
  // even when nothing enters.
  void slide(std::size_t r) {
    const std::size_t width = w.width;
    w_new = inc ? w_last : 0;
    x_a = inc ? w.value(r, a) : 0;
    x_b = inc ? w.value(r, b) : 0;
    s.s_w = lambda * s.s_w + w_new;
    s.s_a = lambda * s.s_a + w_new * x_a;
    s.s_b = lambda * s.s_b + w_new * x_b;
    if (r >= width) {
      w_old = out ? w_leave : 0;
      x_a_old = out ? w.value(r - width, a) : 0;
      x_b_old = out ? w.value(r - width, b) : 0;
      s.s_w -= w_old;
      s.s_a -= w_old * x_a_old;
      s.s_b -= w_old * x_b_old;
    }
  }
};

// The state of pair f: the caller's, to resume from the previous block, or a
// fresh one.
PairState& state_of(const RowBlock& rows, std::size_t f, PairState& fresh) {
  return rows.states ? (*rows.states)[f] : fresh;
}

}  // namespace

void RollCovOnlineMatXX::operator()(std::size_t begin, std::size_t end) {
  const ldouble lambda = decay_of(weights);
  const ldouble lambda2 = lambda * lambda;
  const std::size_t width_ = width;

  for (std::size_t f = begin; f < end; ++f) {
    int lo, hi;
    pair_of(f, n_cols, lo, hi);
    const std::size_t a = hi, b = lo;
    PairState fresh;
    PairState& s = state_of(rows, f, fresh);
    RunningSums q(*this, lambda, a, b, s);

    for (std::size_t r = rows.row_begin; r < rows.row_end; ++r) {
      q.count(r);
      if (width >= 2) {
        q.slide(r);
        s.s_w2 = lambda2 * s.s_w2 + q.w_new * q.w_new;
        const ldouble xa = q.x_a, xb = q.x_b;
        const ldouble wn = q.w_new;
        if (r >= width_) {
          const ldouble wo = q.w_old;
          const ldouble xao = q.x_a_old, xbo = q.x_b_old;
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
          // The co-moment pairs the new mean of a with the previous mean of
          // b, which makes the update exact for the weighted sums.
          s.d = lambda * s.d;
          if (q.inc) s.d += wn * (xa - s.m_a) * (xb - s.p_b);
          if (q.out) s.d -= wo * (xao - s.m_a) * (xbo - s.p_b);
        } else if (center) {
          if (s.n == 0) {
            s.d *= lambda;
            s.v_a *= lambda;
            s.v_b *= lambda;
          } else {
            const ldouble q_a = s.s_a / s.s_w, q_b = s.s_b / s.s_w;
            s.p_a = s.m_a;
            s.p_b = s.m_b;
            if (q.inc && s.n >= 2) {
              if (scale) {
                s.v_a = lambda * s.v_a + wn * (xa - s.p_a) * (xa - q_a);
                s.v_b = lambda * s.v_b + wn * (xb - q_b) * (xb - s.p_b);
              }
              s.d = lambda * s.d + wn * (xa - q_a) * (xb - s.p_b);
            } else {
              s.d *= lambda;
              s.v_a *= lambda;
              s.v_b *= lambda;
            }
            s.m_a = q_a;
            s.m_b = q_b;
          }
        } else if (!q.inc) {
          s.d *= lambda;
          s.v_a *= lambda;
          s.v_b *= lambda;
        } else if (s.n == 1) {
          s.d = wn * xa * xb;
          s.v_a = wn * xa * xa;
          s.v_b = wn * xb * xb;
        } else {
          s.d = lambda * s.d + wn * xa * xb;
          s.v_a = lambda * s.v_a + wn * xa * xa;
          s.v_b = lambda * s.v_b + wn * xb * xb;
        }
      }

      double v;
      if (!propagated(r, a, b, v))
        v = cov_value(s.n, min_obs, scale, s.d, s.s_w, s.s_w2, s.v_a, s.v_b);
      put_pair(cov_cube, r - rows.row_begin, b, a, v);
    }
  }
}

void RollCrossProdOnlineMatXX::operator()(std::size_t begin, std::size_t end) {
  const ldouble lambda = decay_of(weights);
  const std::size_t width_ = width;
  const std::size_t last = n_cols - 1;

  for (std::size_t f = begin; f < end; ++f) {
    int lo, hi;
    pair_of(f, n_cols, lo, hi);
    const std::size_t a = hi, b = lo;
    PairState fresh;
    PairState& s = state_of(rows, f, fresh);
    RunningSums q(*this, lambda, a, b, s);

    for (std::size_t r = rows.row_begin; r < rows.row_end; ++r) {
      const std::size_t k = r - rows.row_begin;
      q.count(r);
      if (width_ >= 2) {
        q.slide(r);
        if (s.n > 0) {
          s.p_a = s.m_a;
          s.p_b = s.m_b;
          s.m_a = s.s_a / s.s_w;
          s.m_b = s.s_b / s.s_w;
        }
        s.d = lambda * s.d;
        if (q.inc) s.d += q.w_new * (q.x_a - s.m_a) * (q.x_b - s.p_b);
        if (q.out) s.d -= q.w_old * (q.x_a_old - s.m_a) * (q.x_b_old - s.p_b);
      } else if (q.inc) {
        // A one-row window is rebuilt from its row alone.
        const ldouble w_new = q.w_last;
        s.s_w = w_new;
        s.s_a = w_new * static_cast<ldouble>(value(r, a));
        s.s_b = w_new * static_cast<ldouble>(value(r, b));
        s.m_a = s.s_a / s.s_w;
        s.m_b = s.s_b / s.s_w;
        s.d = w_new * (value(r, a) - s.m_a) * (value(r, b) - s.m_b);
      } else {
        s.s_w = s.s_a = s.s_b = s.d = 0;
      }

      if (a == b) {
        mean(k, a) = static_cast<double>(s.m_a);
        if (a == last) {
          n_obs[k] = s.n;
          sum_w[k] = static_cast<double>(s.s_w);
        }
      }
      double v;
      if (!propagated(r, a, b, v))
        v = s.n < min_obs ? NA_REAL : static_cast<double>(s.d);
      put_pair(cross_prod, k, b, a, v);
    }
  }
}

}  // namespace quintarel
