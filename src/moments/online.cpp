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
  std::size_t a, b;

  int n;          // usable observations in the window
  bool inc, out;  // row r enters / row r - width leaves, usable
  ldouble w_new, x_a, x_b;
  ldouble w_old, x_a_old, x_b_old;
  ldouble s_w, s_a, s_b;

  RunningSums(const MomentsWorker& w, ldouble lambda, std::size_t a,
              std::size_t b)
      : w(w),
        lambda(lambda),
        w_last(w.n_weights > 0 ? w.weights[w.n_weights - 1] : 0),
        w_leave(w.n_weights >= w.width
                    ? lambda *
                          static_cast<ldouble>(w.weights[w.n_weights - w.width])
                    : 0),
        a(a),
        b(b),
        n(0),
        inc(false),
        out(false),
        w_new(0),
        x_a(0),
        x_b(0),
        w_old(0),
        x_a_old(0),
        x_b_old(0),
        s_w(0),
        s_a(0),
        s_b(0) {}

  // Count of row r: entering and leaving observations.
  void count(std::size_t r) {
    const std::size_t width = w.width;
    inc = w.usable(r, a, b);
    out = r >= width && w.usable(r - width, a, b);
    n += static_cast<int>(inc) - static_cast<int>(out);
  }

  // Entering row, then (in the slide phase) the leaving row. The decay applies
  // even when nothing enters.
  void slide(std::size_t r) {
    const std::size_t width = w.width;
    w_new = inc ? w_last : 0;
    x_a = inc ? w.value(r, a) : 0;
    x_b = inc ? w.value(r, b) : 0;
    s_w = lambda * s_w + w_new;
    s_a = lambda * s_a + w_new * x_a;
    s_b = lambda * s_b + w_new * x_b;
    if (r >= width) {
      w_old = out ? w_leave : 0;
      x_a_old = out ? w.value(r - width, a) : 0;
      x_b_old = out ? w.value(r - width, b) : 0;
      s_w -= w_old;
      s_a -= w_old * x_a_old;
      s_b -= w_old * x_b_old;
    }
  }
};

}  // namespace

void RollCovOnlineMatXX::operator()(std::size_t begin, std::size_t end) {
  const ldouble lambda = decay_of(weights);
  const ldouble lambda2 = lambda * lambda;
  const std::size_t width_ = width;

  for (std::size_t f = begin; f < end; ++f) {
    int lo, hi;
    pair_of(f, n_cols, lo, hi);
    const std::size_t a = hi, b = lo;
    RunningSums q(*this, lambda, a, b);
    ldouble s_w2 = 0, d = 0, v_a = 0, v_b = 0;
    ldouble m_a = 0, m_b = 0, p_a = 0, p_b = 0;

    for (std::size_t r = 0; r < static_cast<std::size_t>(n_rows); ++r) {
      q.count(r);
      if (width >= 2) {
        q.slide(r);
        s_w2 = lambda2 * s_w2 + q.w_new * q.w_new;
        const ldouble xa = q.x_a, xb = q.x_b;
        const ldouble wn = q.w_new;
        if (r >= width_) {
          const ldouble wo = q.w_old;
          const ldouble xao = q.x_a_old, xbo = q.x_b_old;
          if (q.out) {
            const ldouble wl = weights[n_weights - width];
            s_w2 -= lambda2 * (wl * wl);
          }
          if (center && q.n > 0) {
            p_a = m_a;
            p_b = m_b;
            m_a = q.s_a / q.s_w;
            m_b = q.s_b / q.s_w;
          }
          if (scale) {
            v_a = lambda * v_a;
            v_b = lambda * v_b;
            if (q.inc) {
              v_a += wn * (xa - p_a) * (xa - m_a);
              v_b += wn * (xb - p_b) * (xb - m_b);
            }
            if (q.out) {
              v_a -= wo * (xao - p_a) * (xao - m_a);
              v_b -= wo * (xbo - p_b) * (xbo - m_b);
            }
          }
          // The co-moment pairs the new mean of a with the previous mean of
          // b, which makes the update exact for the weighted sums.
          d = lambda * d;
          if (q.inc) d += wn * (xa - m_a) * (xb - p_b);
          if (q.out) d -= wo * (xao - m_a) * (xbo - p_b);
        } else if (center) {
          if (q.n == 0) {
            d *= lambda;
            v_a *= lambda;
            v_b *= lambda;
          } else {
            const ldouble q_a = q.s_a / q.s_w, q_b = q.s_b / q.s_w;
            p_a = m_a;
            p_b = m_b;
            if (q.inc && q.n >= 2) {
              if (scale) {
                v_a = lambda * v_a + wn * (xa - p_a) * (xa - q_a);
                v_b = lambda * v_b + wn * (xb - q_b) * (xb - p_b);
              }
              d = lambda * d + wn * (xa - q_a) * (xb - p_b);
            } else {
              d *= lambda;
              v_a *= lambda;
              v_b *= lambda;
            }
            m_a = q_a;
            m_b = q_b;
          }
        } else if (!q.inc) {
          d *= lambda;
          v_a *= lambda;
          v_b *= lambda;
        } else if (q.n == 1) {
          d = wn * xa * xb;
          v_a = wn * xa * xa;
          v_b = wn * xb * xb;
        } else {
          d = lambda * d + wn * xa * xb;
          v_a = lambda * v_a + wn * xa * xa;
          v_b = lambda * v_b + wn * xb * xb;
        }
      }

      double v;
      if (!propagated(r, a, b, v))
        v = cov_value(q.n, min_obs, scale, d, q.s_w, s_w2, v_a, v_b);
      put_pair(cov_cube, r, b, a, v);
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
    RunningSums q(*this, lambda, a, b);
    ldouble d = 0, m_a = 0, m_b = 0, p_a = 0, p_b = 0;

    for (std::size_t r = 0; r < static_cast<std::size_t>(n_rows); ++r) {
      q.count(r);
      if (width_ >= 2) {
        q.slide(r);
        if (q.n > 0) {
          p_a = m_a;
          p_b = m_b;
          m_a = q.s_a / q.s_w;
          m_b = q.s_b / q.s_w;
        }
        d = lambda * d;
        if (q.inc) d += q.w_new * (q.x_a - m_a) * (q.x_b - p_b);
        if (q.out) d -= q.w_old * (q.x_a_old - m_a) * (q.x_b_old - p_b);
      } else if (q.inc) {
        // A one-row window is rebuilt from its row alone.
        q.w_new = q.w_last;
        q.s_w = q.w_new;
        q.s_a = q.w_new * static_cast<ldouble>(value(r, a));
        q.s_b = q.w_new * static_cast<ldouble>(value(r, b));
        m_a = q.s_a / q.s_w;
        m_b = q.s_b / q.s_w;
        d = q.w_new * (value(r, a) - m_a) * (value(r, b) - m_b);
      } else {
        q.s_w = q.s_a = q.s_b = d = 0;
      }

      if (a == b) {
        mean(r, a) = static_cast<double>(m_a);
        if (a == last) {
          n_obs[r] = q.n;
          sum_w[r] = static_cast<double>(q.s_w);
        }
      }
      double v;
      if (!propagated(r, a, b, v))
        v = q.n < min_obs ? NA_REAL : static_cast<double>(d);
      put_pair(cross_prod, r, b, a, v);
    }
  }
}

}  // namespace quintarel
