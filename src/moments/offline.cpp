// Offline workers: every window and column pair recomputed from its rows.
#include "moments/workers.h"

namespace quintarel {

WindowSums window_sums(const MomentsWorker& w, std::size_t i, int t, int u,
                       bool center, bool scale) {
  WindowSums s = {0, 0, 0, 0, 0, 0, WeightSums(), true, true};
  const std::size_t n_age =
      std::min<std::size_t>(static_cast<std::size_t>(w.width), i + 1);

  if (center) {
    ldouble sw = 0, swx_u = 0, swx_t = 0;
    for (std::size_t l = 0; l < n_age; ++l) {
      const std::size_t r = i - l;
      if (!w.usable(r, t, u)) continue;
      const double wt = w.weight_in(i, r);
      sw += wt;
      swx_u += w.value(r, u) * wt;
      swx_t += w.value(r, t) * wt;
    }
    s.m_u = swx_u / sw;
    s.m_t = swx_t / sw;
  }

  if (scale) {
    for (std::size_t l = 0; l < n_age; ++l) {
      const std::size_t r = i - l;
      if (!w.usable(r, t, u)) continue;
      const double wt = w.weight_in(i, r);
      const double xu = w.value(r, u), xt = w.value(r, t);
      if (center) {
        const ldouble du = xu - s.m_u, dt = xt - s.m_t;
        s.v_u += wt * du * du;
        s.v_t += wt * dt * dt;
      } else {
        s.v_u += xu * wt * xu;
        s.v_t += xt * wt * xt;
      }
    }
  }

  double first_u = 0, first_t = 0;
  for (std::size_t l = 0; l < n_age; ++l) {
    const std::size_t r = i - l;
    if (!w.usable(r, t, u)) continue;
    const double wt = w.weight_in(i, r);
    const double xu = w.value(r, u), xt = w.value(r, t);
    if (s.n_obs == 0) {
      first_u = xu;
      first_t = xt;
    }
    s.flat_u = s.flat_u && xu == first_u;
    s.flat_t = s.flat_t && xt == first_t;
    ++s.n_obs;
    if (center) {
      s.d += wt * (xu - s.m_u) * (xt - s.m_t);
    } else {
      s.d += xu * wt * xt;
    }
    s.w.step(1, wt, false, 0);
  }
  return s;
}

void OfflineCovariances::operator()(std::size_t begin, std::size_t end) {
  for_each_window_pair(*this, begin, end, [&](std::size_t i, int t, int u) {
    const std::size_t k = i - rows.row_begin;
    double v;
    // When this returns true, v already holds the value to store and the column moments are not
    // written.
    if (!propagated(i, u, t, v)) {
      const WindowSums s = window_sums(*this, i, t, u, center, scale);
      const ldouble per = cov_per_denominator(s.w);
      // On the diagonal s.d is the column's own sum of squares.
      if (t == u) column_moments(k, u, s.m_u, s.d, per);
      // Computed from the window itself, a sum of squares has no residue:
      // it is zero only for a constant column (whose mean may still round
      // off its value) or, uncentred, a column of zeros.
      v = cov_value(s.n_obs, min_obs, scale, s.d, per,
                    center && s.flat_u ? 0 : static_cast<double>(s.v_u),
                    center && s.flat_t ? 0 : static_cast<double>(s.v_t));
    }
    put_pair(matrices, k, t, u, v);
  });
}

void OfflineCrossProducts::operator()(std::size_t begin, std::size_t end) {
  for_each_window_pair(*this, begin, end, [&](std::size_t i, int t, int u) {
    const std::size_t k = i - rows.row_begin;
    double v;
    if (!propagated(i, u, t, v)) {
      const WindowSums s = window_sums(*this, i, t, u, true, false);
      if (t == u) {
        column_moments(k, u, s.m_u, s.d, cov_per_denominator(s.w));
        if (u == n_cols - 1 && n_obs) n_obs[k] = s.n_obs;
      }
      // No two-observation rule here: a single observation gives D = 0.
      // Nor a window whose weight one row holds alone (too_few_effective):
      // its centred co-moments are that row's rounding.
      v = s.n_obs < min_obs || (s.n_obs >= 2 && too_few_effective(s.w))
              ? NA_REAL
              : static_cast<double>(s.d);
    }
    put_pair(matrices, k, t, u, v);
  });
}

}  // namespace quintarel
