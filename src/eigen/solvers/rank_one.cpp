#include <R_ext/RS.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include "eigen/solvers/dense.h"
#include "eigen/solvers/rank_one.h"
#include "host/parallel.h"

// Declared here rather than taken from R_ext/Lapack.h: some versions of R do
// not declare it, and others mark its output DELTA const.
extern "C" void F77_NAME(dlaed4)(const int* n, const int* i, const double* d,
                                 const double* z, double* delta,
                                 const double* rho, double* dlam, int* info);

namespace quintarel {

RankOneUpdate::RankOneUpdate(int n)
    : n(n), z(n), dd(n), zz(n), dk(padded(n)), zk(n), zk2(padded(n)),
      mu(padded(n)), ps(padded(n)), dps(padded(n)), state(n),
      delta(static_cast<std::size_t>(n) * n), lambda(n), zhat(n),
      u_small(static_cast<std::size_t>(n) * n),
      gather(static_cast<std::size_t>(n) * n),
      product(static_cast<std::size_t>(n) * n),
      scratch(static_cast<std::size_t>(n) * n), values(n), order(n), kept(n),
      perm(n), keep(n) {}

void RankOneUpdate::near_poles(int m, double r) {
  // Most roots of a small change lie very close to their own pole d_j, far
  // inside the interval to the next one. There Newton's method on
  //   G(mu) = mu (1 + r psi(mu)) - r z_j^2,  psi = sum_{i != j} z_i^2 / (delta_i - mu),
  // lambda = d_j + mu, delta_i = d_i - d_j, converges from the first-order
  // guess in two or three steps, with none of dlaed4's set-up. All roots
  // step together, so their sums share the vector unit; any sign of trouble
  // leaves a root to dlaed4.
  const std::size_t mm = m;
  // Padded lanes step from 0 at a pole of their own; nobody reads them.
  for (std::size_t j = mm; j < padded(mm); ++j) dk[j] = 0;
  std::fill(mu.begin(), mu.begin() + padded(mm), 0.0);
  // Root j lies between its pole and the next, where the equation has no
  // other root: an iterate kept well inside that interval that converges
  // converges to it. The largest root has no pole above it, and no other
  // root: any positive iterate may go on.
  const auto room = [&](int j) {
    return j + 1 < m ? dk[j + 1] - dk[j]
                     : std::numeric_limits<double>::infinity();
  };
  dense::pole_sums(dk.data(), zk2.data(), mu.data(), mm, ps.data(), dps.data());
  int n_searching = 0;
  for (int j = 0; j < m; ++j) {
    const double gap = room(j);
    const double den = 1 + r * ps[j];
    const double guess = r * zk2[j] / den;
    state[j] = to_dlaed4;
    if (den >= 0.5 && guess > 0 && guess <= 0.3 * gap) {
      mu[j] = guess;
      state[j] = searching;
      ++n_searching;
    }
  }
  for (int it = 0; it < 6 && n_searching > 0; ++it) {
    dense::pole_sums(dk.data(), zk2.data(), mu.data(), mm, ps.data(),
                     dps.data());
    for (int j = 0; j < m; ++j) {
      if (state[j] != searching) continue;
      const double gap = room(j);
      const double g = mu[j] * (1 + r * ps[j]) - r * zk2[j];
      const double slope = 1 + r * ps[j] + mu[j] * r * dps[j];
      const double step = g / slope;
      const double next = mu[j] - step;
      if (!(slope > 0) || !(next > 0) || next > 0.7 * gap) {
        state[j] = to_dlaed4;
        mu[j] = 0;
        --n_searching;
        continue;
      }
      mu[j] = next;
      // Quadratic convergence: the error left after a step this small is
      // below rounding of mu.
      if (std::fabs(step) <= 1e-9 * next) {
        state[j] = found;
        --n_searching;
      }
    }
  }
  for (int j = 0; j < m; ++j) {
    if (state[j] == searching) state[j] = to_dlaed4;
    if (state[j] != found) continue;
    double* dl = delta.data() + j * mm;
    const double dj = dk[j], at = mu[j];
    for (int i = 0; i < m; ++i) dl[i] = (dk[i] - dj) - at;
    dl[j] = -at;
    lambda[j] = dj + at;
    ++n_near_pole;
  }
}

bool RankOneUpdate::apply(double* d, double* v, double rho, const double* u) {
  const std::size_t nn = n;
  if (rho == 0 || n == 0) return true;
  for (int i = 0; i < n; ++i) z[i] = dense::dot(v + i * nn, u, nn);

  // dlaed4 wants rho > 0: a negative change is solved as the positive change
  // of -D, whose ascending order is the reverse of D's.
  const bool negative = rho < 0;
  const double sign = negative ? -1.0 : 1.0;
  for (int k = 0; k < n; ++k) {
    order[k] = negative ? n - 1 - k : k;
    dd[k] = sign * d[order[k]];
    zz[k] = z[order[k]];
  }
  double norm_z = std::sqrt(dense::dot(zz.data(), zz.data(), nn));
  if (norm_z == 0) return true;
  if (!std::isfinite(norm_z)) return false;
  double r = std::fabs(rho) * norm_z * norm_z;
  for (int k = 0; k < n; ++k) zz[k] /= norm_z;
  ++n_updates;

  // Deflation (as LAPACK's dlaed2): a component whose share of the change is
  // below tol leaves its eigenpair as it is; two eigenvalues whose coupling
  // after a rotation is below tol are taken as one, the rotation putting the
  // whole component on the second. tol is a few units of roundoff of the
  // updated matrix, so deflation perturbs it no more than rounding does.
  const double eps = std::numeric_limits<double>::epsilon() / 2;
  double d_max = 0;
  for (int k = 0; k < n; ++k) d_max = std::max(d_max, std::fabs(dd[k]));
  const double tol = 8 * eps * std::max(d_max, r);
  int previous = -1;
  for (int k = 0; k < n; ++k) {
    if (r * std::fabs(zz[k]) <= tol) {
      keep[k] = 0;
      continue;
    }
    if (previous >= 0) {
      // |t c s| <= tol with c = z_k / tau, s = z_prev / tau, tested without
      // the square root, which only a deflation needs.
      const double t = dd[k] - dd[previous];
      const double zp = zz[previous], zq = zz[k];
      if (std::fabs(t * zp * zq) <= tol * (zp * zp + zq * zq)) {
        const double tau = std::hypot(zp, zq);
        const double c = zq / tau, s = zp / tau;
        // [v_prev, v_k] <- [v_prev, v_k] [c s; -s c] moves z_prev to zero.
        dense::rotate(v + order[previous] * nn, v + order[k] * nn, nn, c, s);
        const double dp = dd[previous], dq = dd[k];
        dd[previous] = c * c * dp + s * s * dq;
        dd[k] = s * s * dp + c * c * dq;
        zz[previous] = 0;
        zz[k] = tau;
        keep[previous] = 0;
      }
    }
    keep[k] = 1;
    previous = k;
  }
  int m = 0;
  double norm_k = 0;
  for (int k = 0; k < n; ++k)
    if (keep[k]) {
      kept[m] = k;
      dk[m] = dd[k];
      zk[m] = zz[k];
      norm_k += zz[k] * zz[k];
      ++m;
    }
  n_deflated += n - m;
  for (int k = 0; k < n; ++k) values[k] = dd[k];

  if (m > 0) {
    // dlaed4 assumes a unit z; deflation took away at most rounding-sized
    // parts of it, which the rescaling hands back to rho.
    norm_k = std::sqrt(norm_k);
    const double r_k = r * norm_k * norm_k;
    for (int i = 0; i < m; ++i) {
      zk[i] /= norm_k;
      zk2[i] = zk[i] * zk[i];
    }
    const std::size_t mm = m;
    if (m > 2) near_poles(m, r_k);
    // Each root is found on its own, so the stage's idle threads may take
    // some of them.
    std::atomic<bool> failed(false);
    share_in_stage(mm, m >= 128 ? 32 : mm, [&](std::size_t b, std::size_t e) {
      for (int j = static_cast<int>(b); j < static_cast<int>(e); ++j) {
        if (m > 2 && state[j] == found) continue;
        const int jj = j + 1;
        int info = 0;
        F77_CALL(dlaed4)(&m, &jj, dk.data(), zk.data(), delta.data() + j * mm,
                         &r_k, &lambda[j], &info);
        if (info != 0 || !std::isfinite(lambda[j])) failed.store(true);
      }
    });
    if (failed.load()) return false;
    if (m == 1) {
      u_small[0] = 1;
    } else if (m == 2) {
      // For two components dlaed4 returns the unit eigenvector itself in
      // delta (dlaed5), not the differences d_i - lambda_j.
      std::copy(delta.begin(), delta.begin() + 4, u_small.begin());
    } else {
      // Gu-Eisenstat: the z for which the computed roots are exact,
      // z_i^2 ~ -prod_j (d_i - lambda_j) / prod_{j != i} (d_i - d_j), taken
      // as a product of ratios of order one against overflow. Each factor
      // is positive by interlacing; delta holds d_i - lambda_j accurately.
      // The factors of all i for one j at a time: delta's columns are read
      // in memory order, and each i still takes its factors in order of j.
      // Factor j of i = j is left out (it would divide by zero).
      for (int i = 0; i < m; ++i) zhat[i] = delta[i + i * mm];
      for (int j = 0; j < m; ++j) {
        const double own = zhat[j];
        dense::scale_by_ratios(zhat.data(), delta.data() + j * mm, dk.data(),
                               dk[j], mm);
        zhat[j] = own;
      }
      for (int i = 0; i < m; ++i)
        zhat[i] = std::copysign(std::sqrt(std::max(-zhat[i], 0.0)), zk[i]);
      for (int j = 0; j < m; ++j) {
        double* uj = u_small.data() + j * mm;
        const double* dj = delta.data() + j * mm;
        double s = dense::divide_sum_squares(uj, zhat.data(), dj, mm);
        if (!(s > 0) || !std::isfinite(s)) return false;
        s = 1 / std::sqrt(s);
        for (int i = 0; i < m; ++i) uj[i] *= s;
      }
    }
    if (stage_stopping()) return false;
    for (int i = 0; i < m; ++i) {
      const double* col = v + order[kept[i]] * nn;
      std::copy(col, col + nn, gather.data() + i * nn);
    }
    dense::multiply_shared(nn, mm, mm, gather.data(), u_small.data(),
                           product.data());
    for (int i = 0; i < m; ++i) {
      const double* col = product.data() + i * nn;
      std::copy(col, col + nn, v + order[kept[i]] * nn);
      values[kept[i]] = lambda[i];
    }
  }

  // Back to the caller's positions, then to ascending order: the new roots
  // interlace the deflated values, so a few columns may have to move.
  bool sorted = true;
  for (int k = 0; k < n; ++k) scratch[order[k]] = sign * values[k];
  for (int k = 0; k < n; ++k) {
    d[k] = scratch[k];
    if (k > 0 && d[k] < d[k - 1]) sorted = false;
  }
  if (sorted) return true;
  for (int k = 0; k < n; ++k) perm[k] = k;
  std::stable_sort(perm.begin(), perm.end(),
                   [&](int a, int b) { return d[a] < d[b]; });
  std::copy(v, v + nn * nn, scratch.begin());
  for (int k = 0; k < n; ++k) {
    const double* col = scratch.data() + perm[k] * nn;
    std::copy(col, col + nn, v + k * nn);
    values[k] = d[perm[k]];
  }
  std::copy(values.begin(), values.end(), d);
  return true;
}

}  // namespace quintarel
