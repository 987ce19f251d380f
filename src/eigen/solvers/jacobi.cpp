#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "eigen/solvers/dense.h"
#include "eigen/solvers/jacobi.h"
#include "host/parallel.h"

namespace quintarel {

JacobiSweeps::JacobiSweeps(int n)
    : n(n), t(static_cast<std::size_t>(n) * n) {}

bool JacobiSweeps::project(const double* c, const double* v, double* b) {
  const std::size_t nn = n;
  dense::multiply_shared(nn, nn, nn, c, v, t.data());
  if (stage_stopping()) return false;
  // Column j writes the elements (i, j) and (j, i), i <= j, alone: columns
  // may go to different threads.
  share_in_stage(nn, nn >= 128 ? 16 : nn, [&](std::size_t j0, std::size_t j1) {
    if (stage_stopping()) return;
    for (std::size_t j = j0; j < j1; ++j)
      for (std::size_t i = 0; i <= j; ++i)
        b[i + j * nn] = b[j + i * nn] =
            dense::dot(v + i * nn, t.data() + j * nn, nn);
  });
  return !stage_stopping();
}

double JacobiSweeps::off_diagonal(const double* b) const {
  const std::size_t nn = n;
  double fro = 0, off = 0;
  for (std::size_t j = 0; j < nn; ++j)
    for (std::size_t i = 0; i < nn; ++i) {
      const double x = b[i + j * nn];
      fro += x * x;
      if (i != j) off = std::max(off, std::fabs(x));
    }
  fro = std::sqrt(fro);
  return fro > 0 ? off / fro : 0;
}

int JacobiSweeps::run(double* b, double* v, int max_sweeps) {
  const std::size_t nn = n;
  double fro = 0;
  for (std::size_t e = 0; e < nn * nn; ++e) fro += b[e] * b[e];
  fro = std::sqrt(fro);
  if (!std::isfinite(fro)) return -1;
  if (fro == 0) return 0;
  // Rotations below this threshold move an eigenvalue by less than one
  // rounding of ||B||, so they are skipped; their absence ends the sweeps.
  const double threshold =
      std::numeric_limits<double>::epsilon() * fro / std::max(1, n);
  // At large orders V takes a sweep's rotations after it: each row of V
  // goes through them in order on its own, so its rows may be shared with
  // the stage's idle threads and every element still gets the same
  // arithmetic in the same order. At order 1000 a sweep's rotations of V
  // take about a second, so each part of rows reads the stop flag first.
  struct Rotation {
    std::size_t p, q;
    double c, s;
  };
  const bool deferred = nn >= 128;
  std::vector<Rotation> turns;
  const auto turn_v = [&] {
    share_in_stage(nn, 32, [&](std::size_t r0, std::size_t r1) {
      if (stage_stopping()) return;
      for (const Rotation& t : turns)
        dense::rotate(v + t.p * nn + r0, v + t.q * nn + r0, r1 - r0, t.c,
                      t.s);
    });
    turns.clear();
  };
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    bool rotated = false;
    for (std::size_t p = 0; p + 1 < nn; ++p) {
      // A sweep of order a thousand takes seconds: a stopping stage ends it
      // between rows, as a failure, whose result nobody reads.
      if (stage_stopping()) return -1;
      for (std::size_t q = p + 1; q < nn; ++q) {
        double* bp = b + p * nn;
        double* bq = b + q * nn;
        const double apq = bp[q];
        if (std::fabs(apq) <= threshold) continue;
        rotated = true;
        const double app = bp[p], aqq = bq[q];
        const double diff = aqq - app;
        double t, c;
        if (std::fabs(diff) > 2e8 * std::fabs(apq)) {
          // |theta| > 1e8, the rule in the last sweeps of a warm start: t =
          // 1 / (2 theta) to a relative 1 / (4 theta^2), below rounding, and
          // 1 + t^2 rounds to 1. One division instead of two square roots
          // and three divisions on the rotations' serial chain.
          t = apq / diff;
          c = 1;
        } else {
          const double theta = diff / (2 * apq);
          // The smaller of the two rotation angles, so the sweeps converge.
          t = std::copysign(1.0, theta) /
              (std::fabs(theta) + std::sqrt(1 + theta * theta));
          c = 1 / std::sqrt(1 + t * t);
        }
        const double s = t * c;
        dense::rotate(bp, bq, nn, c, s);
        for (std::size_t k = 0; k < nn; ++k) {
          b[p + k * nn] = bp[k];
          b[q + k * nn] = bq[k];
        }
        bp[p] = app - t * apq;
        bq[q] = aqq + t * apq;
        bp[q] = bq[p] = 0;
        if (deferred)
          turns.push_back({p, q, c, s});
        else
          dense::rotate(v + p * nn, v + q * nn, nn, c, s);
      }
    }
    if (deferred) {
      turn_v();
      if (stage_stopping()) return -1;
    }
    if (!rotated) return sweep;
  }
  return -1;
}

}  // namespace quintarel
