#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include "eigen/chain.h"
#include "eigen/engine.h"
#include "eigen/solvers/dense.h"
#include "eigen/solvers/scaling.h"
#include "eigen/solvers/small_jacobi.h"
#include "host/parallel.h"

namespace quintarel {

WindowChain::WindowChain(int n, double decay, Engine method)
    : n(n), decay(decay), method(method), direct_engine(direct_engine_for(n)),
      d(n), out(n),
      scaled(static_cast<std::size_t>(n) * n), v(static_cast<std::size_t>(n) * n),
      previous(static_cast<std::size_t>(n) * n),
      e(method == Engine::rank_one ? static_cast<std::size_t>(n) * n : 0),
      b(method == Engine::lapack_full ? 0 : static_cast<std::size_t>(n) * n),
      probe(2 * static_cast<std::size_t>(n)), q(2 * static_cast<std::size_t>(n)),
      w(2 * static_cast<std::size_t>(n)), u(n),
      scratch(static_cast<std::size_t>(n) * n), perm(n),
      direct(direct_engine == Engine::full_direct ? n : 0), lapack(n),
      rank_one(method == Engine::rank_one ? n : 0),
      jacobi(method == Engine::lapack_full ? 0 : n) {
  // Two fixed, unrelated directions: E times them spans the range of a
  // rank-two E unless they are orthogonal to part of it, which the residual
  // test catches. They depend on n alone, so every thread uses the same.
  for (int i = 0; i < n; ++i) {
    probe[i] = 1.0 + 0.5 * std::sin(0.7 + 1.37 * i);
    probe[n + i] = std::cos(0.3 + 2.71 * i);
  }
}

bool WindowChain::next(const double* c, bool follows, double unit_new) {
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  const int e = scaling::exponent_of(c, n);
  scaling::times_power(c, nn, -e, scaled.data());
  if (follows && ready && e != frame) {
    // A ratio beyond 2^600 is no neighbouring window's: the carried matrix
    // would leave the range of doubles, and a change of rank two would not
    // describe the step anyway.
    if (std::abs(e - frame) > 600) {
      ready = false;
    } else {
      scaling::times_power(d.data(), d.size(), frame - e, d.data());
      scaling::times_power(previous.data(), nn, frame - e, previous.data());
      previous_norm = std::ldexp(previous_norm, frame - e);
      drift = std::ldexp(drift, frame - e);
    }
  }
  frame = e;
  // A ratio of units far from one is no neighbour's change either; the
  // rank-two test would reject it, at the price of the update's products.
  step_scale = decay;
  if (unit_new > 0 && unit > 0) {
    const double ratio = unit_new / unit;
    if (ratio > 0.5 && ratio < 2) step_scale = decay * ratio;
  }
  unit = unit_new;
  const double* cs = scaled.data();
  bool ok = false;
  if (follows && ready) {
    if (method == Engine::rank_one) ok = by_rank_one(cs);
    else if (method == Engine::jacobi) ok = by_jacobi(cs);
  }
  if (ok) {
    last_engine = method;
  } else if (stage_stopping()) {
    // An update that gave up because the stage stops is no reason for a
    // LAPACK call, which at large orders takes seconds nothing can cut.
    ready = false;
    return false;
  } else {
    ok = from_scratch(cs);
  }
  ready = ok;
  if (ok) {
    // The scaled copy is the next window's previous matrix; the old one
    // becomes the next window's buffer.
    previous.swap(scaled);
    // Only the rank-one updates read the previous matrix's norm.
    if (method == Engine::rank_one)
      previous_norm =
          std::sqrt(dense::dot(previous.data(), previous.data(), nn));
    scaling::times_power(d.data(), d.size(), e, out.data());
  }
  return ok;
}

bool WindowChain::from_scratch(const double* c) {
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  ++n_lapack;
  since_clean = 0;
  drift = 0;
  if (direct_engine == Engine::full_direct) {
    last_engine = Engine::full_direct;
    if (direct.compute(c, d.data(), v.data())) return true;
    // A stopping stage is no reason for a LAPACK call nothing can cut.
    if (stage_stopping()) return false;
  }
  last_engine = Engine::lapack_full;
  std::copy(c, c + nn, v.begin());
  return lapack.decompose(v.data(), d.data(), c, n);
}

void WindowChain::sort_ascending() {
  bool sorted = true;
  for (int k = 1; k < n; ++k)
    if (d[k] < d[k - 1]) sorted = false;
  if (sorted) return;
  const std::size_t nn = n;
  for (int k = 0; k < n; ++k) perm[k] = k;
  std::stable_sort(perm.begin(), perm.end(),
                   [&](int a, int b) { return d[a] < d[b]; });
  std::copy(v.begin(), v.end(), scratch.begin());
  for (int k = 0; k < n; ++k) {
    const double* col = scratch.data() + perm[k] * nn;
    std::copy(col, col + nn, v.begin() + k * nn);
    u[k] = d[perm[k]];
  }
  std::copy(u.begin(), u.end(), d.begin());
}

bool WindowChain::by_jacobi(const double* c) {
  // The sweeps keep orthogonality only as well as they receive it, and
  // each window's rotations lose a few units of roundoff of it: the vectors
  // are re-orthonormalised every few windows, which bounds the loss far
  // below the accuracy promised.
  const bool reorthonormalise = since_clean % 4 == 0;
  ++since_clean;
  if (n <= small_jacobi_max) {
    if (small_jacobi(n, c, v.data(), d.data(), reorthonormalise, 30) < 0)
      return false;
    ++n_updated;
    return true;
  }
  if (reorthonormalise && !dense::orthonormalise(n, n, v.data(), true))
    return false;
  if (!jacobi.project(c, v.data(), b.data())) return false;
  if (jacobi.run(b.data(), v.data(), 30) < 0) return false;
  for (int k = 0; k < n; ++k) d[k] = b[k + static_cast<std::size_t>(k) * n];
  sort_ascending();
  ++n_updated;
  return true;
}

bool WindowChain::clean_up(const double* c) {
  ++n_cleanups;
  since_clean = 0;
  drift = 0;
  if (!dense::orthonormalise(n, n, v.data(), true)) return false;
  if (!jacobi.project(c, v.data(), b.data())) return false;
  // A basis this far from diagonalising C was lost, not drifted: start over.
  if (!(jacobi.off_diagonal(b.data()) <= 1e-6)) return false;
  if (jacobi.run(b.data(), v.data(), 10) < 0) return false;
  for (int k = 0; k < n; ++k) d[k] = b[k + static_cast<std::size_t>(k) * n];
  sort_ascending();
  return true;
}

bool WindowChain::by_rank_one(const double* c) {
  const std::size_t nn = n;
  const double s = step_scale;
  double* y1 = w.data();
  double* y2 = w.data() + nn;
  std::fill(w.begin(), w.end(), 0.0);
  double norm_c = 0;
  for (std::size_t j = 0; j < nn; ++j) {
    const double* cj = c + j * nn;
    const double* pj = previous.data() + j * nn;
    double* ej = e.data() + j * nn;
    for (std::size_t i = 0; i < nn; ++i) {
      ej[i] = cj[i] - s * pj[i];
      norm_c += cj[i] * cj[i];
    }
    dense::axpy(probe[j], ej, y1, nn);
    dense::axpy(probe[nn + j], ej, y2, nn);
  }
  norm_c = std::sqrt(norm_c);
  if (!std::isfinite(norm_c)) return false;
  // Rounding of the two stored matrices alone leaves a residual of a few
  // units of eps (||C_new|| + decay ||C_old||); anything well above that is
  // a change the rank-two model does not describe.
  const double eps = std::numeric_limits<double>::epsilon();
  const double tolerance = 32 * eps * (norm_c + s * previous_norm);

  // An orthonormal basis Q of the span of E times the probes, K = Q'EQ and
  // the residual E - QKQ'. Where the probes meet the range of E at a narrow
  // angle, the basis is inaccurate; a second pass from E Q, whose columns
  // lie close to the range, repairs it.
  double* q1 = q.data();
  double* q2 = q.data() + nn;
  int rank = 0;
  double k11 = 0, k12 = 0, k22 = 0, residual = 0;
  for (int pass = 0; pass < 2; ++pass) {
    rank = 0;
    const double n1 = std::sqrt(dense::dot(y1, y1, nn));
    if (n1 > 0) {
      for (std::size_t i = 0; i < nn; ++i) q1[i] = y1[i] / n1;
      rank = 1;
      for (int twice = 0; twice < 2; ++twice)
        dense::axpy(-dense::dot(q1, y2, nn), q1, y2, nn);
      const double n2 = std::sqrt(dense::dot(y2, y2, nn));
      if (n2 > 0) {
        for (std::size_t i = 0; i < nn; ++i) q2[i] = y2[i] / n2;
        rank = 2;
      }
    }
    k11 = k12 = k22 = 0;
    std::fill(w.begin(), w.end(), 0.0);
    if (rank >= 1) {
      for (std::size_t j = 0; j < nn; ++j) {
        const double* ej = e.data() + j * nn;
        dense::axpy(q1[j], ej, y1, nn);
        if (rank == 2) dense::axpy(q2[j], ej, y2, nn);
      }
      k11 = dense::dot(q1, y1, nn);
      if (rank == 2) {
        k12 = 0.5 * (dense::dot(q1, y2, nn) + dense::dot(q2, y1, nn));
        k22 = dense::dot(q2, y2, nn);
      }
    }
    residual = 0;
    for (std::size_t j = 0; j < nn; ++j) {
      const double* ej = e.data() + j * nn;
      const double a = rank >= 1 ? k11 * q1[j] + (rank == 2 ? k12 * q2[j] : 0) : 0;
      const double bb = rank == 2 ? k12 * q1[j] + k22 * q2[j] : 0;
      for (std::size_t i = 0; i < nn; ++i) {
        double r = ej[i];
        if (rank >= 1) r -= q1[i] * a;
        if (rank == 2) r -= q2[i] * bb;
        residual += r * r;
      }
    }
    residual = std::sqrt(residual);
    if (residual <= tolerance || rank == 0) break;
  }
  if (!(residual <= tolerance)) {
    ++n_rejected;
    return false;
  }

  // The two terms: K = R diag(rho) R', by one Jacobi rotation.
  double rho_a = k11, rho_b = k22, cs = 1, sn = 0;
  if (k12 != 0) {
    const double theta = (k22 - k11) / (2 * k12);
    const double t = std::fabs(theta) > 1e150
                         ? 0.5 / theta
                         : std::copysign(1.0, theta) /
                               (std::fabs(theta) + std::sqrt(1 + theta * theta));
    cs = 1 / std::sqrt(1 + t * t);
    sn = t * cs;
    rho_a = k11 - t * k12;
    rho_b = k22 + t * k12;
  }
  if (s != 1)
    for (int k = 0; k < n; ++k) d[k] *= s;
  // Larger term first: a row entering before the one leaving keeps the
  // intermediate matrix closer to both ends.
  const bool a_first = rho_a >= rho_b;
  for (int term = 0; term < rank; ++term) {
    if (stage_stopping()) return false;
    const bool use_a = (term == 0) == a_first;
    const double rho = rank == 1 ? k11 : (use_a ? rho_a : rho_b);
    if (rank == 1) {
      std::copy(q1, q1 + nn, u.begin());
    } else if (use_a) {
      for (std::size_t i = 0; i < nn; ++i) u[i] = cs * q1[i] - sn * q2[i];
    } else {
      for (std::size_t i = 0; i < nn; ++i) u[i] = sn * q1[i] + cs * q2[i];
    }
    if (!rank_one.apply(d.data(), v.data(), rho, u.data())) return false;
  }
  ++n_updated;
  ++since_clean;
  drift += residual;
  double size = 0;
  for (int k = 0; k < n; ++k) size = std::max(size, std::fabs(d[k]));
  const bool big = std::max(std::fabs(rho_a), std::fabs(rho_b)) > big_change * size;
  if (since_clean >= clean_every || big || drift > 1e-13 * size)
    return !stage_stopping() && clean_up(c);
  return true;
}

}  // namespace quintarel
