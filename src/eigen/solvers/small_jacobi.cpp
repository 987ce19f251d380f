#include <cmath>
#include <limits>
#include "eigen/solvers/small_jacobi.h"

namespace quintarel {

namespace {

// A sweep in rounds of rotations on disjoint pairs of columns: the two
// rotations of a round read none of each other's elements, so their angles
// are computed together and the square roots and divisions of one overlap
// the other's instead of waiting for them. Each pair appears once a sweep
// (the round-robin order, which converges as the cyclic one does).
struct Pair {
  int p, q;
};
struct Round {
  Pair a, b;  // b.p < 0: a round of one rotation
};

template <int N>
struct Sweep;
template <>
struct Sweep<2> {
  static constexpr int rounds = 1;
  static constexpr Round order[rounds] = {{{0, 1}, {-1, -1}}};
};
template <>
struct Sweep<3> {
  static constexpr int rounds = 3;
  static constexpr Round order[rounds] = {
      {{0, 1}, {-1, -1}}, {{0, 2}, {-1, -1}}, {{1, 2}, {-1, -1}}};
};
template <>
struct Sweep<4> {
  static constexpr int rounds = 3;
  static constexpr Round order[rounds] = {
      {{0, 1}, {2, 3}}, {{0, 2}, {1, 3}}, {{0, 3}, {1, 2}}};
};
template <>
struct Sweep<5> {
  static constexpr int rounds = 5;
  static constexpr Round order[rounds] = {{{1, 4}, {2, 3}},
                                          {{0, 2}, {3, 4}},
                                          {{1, 3}, {0, 4}},
                                          {{2, 4}, {0, 1}},
                                          {{0, 3}, {1, 2}}};
};

// Definitions of the tables for units compiled as C++14.
constexpr Round Sweep<2>::order[];
constexpr Round Sweep<3>::order[];
constexpr Round Sweep<4>::order[];
constexpr Round Sweep<5>::order[];

struct Turn {
  double c, s, t;
  bool on;
};

// The rotation that zeroes b_pq, or none when |b_pq| is at most the
// threshold (it would move an eigenvalue by less than one rounding of
// ||B||).
inline Turn turn_for(double app, double aqq, double apq, double threshold) {
  if (!(std::fabs(apq) > threshold)) return {1, 0, 0, false};
  const double diff = aqq - app;
  double t, c;
  if (std::fabs(diff) > 2e8 * std::fabs(apq)) {
    // |theta| > 1e8, as in the last sweeps of a warm start: t = 1 / (2
    // theta) to a relative 1 / (4 theta^2), below rounding, and 1 + t^2
    // rounds to 1.
    t = apq / diff;
    c = 1;
  } else {
    const double theta = diff / (2 * apq);
    // The smaller of the two rotation angles, so the sweeps converge.
    t = std::copysign(1.0, theta) /
        (std::fabs(theta) + std::sqrt(1 + theta * theta));
    c = 1 / std::sqrt(1 + t * t);
  }
  return {c, t * c, t, true};
}

// B <- J'BJ (b full symmetric, row i at b[i]), V <- VJ (column j at v[j]).
template <int N>
inline void apply(double (&b)[N][N], double (&v)[N][N], int p, int q,
                  const Turn& r) {
  const double apq = b[p][q];
  for (int k = 0; k < N; ++k) {
    if (k == p || k == q) continue;
    const double g = b[k][p], h = b[k][q];
    b[k][p] = b[p][k] = r.c * g - r.s * h;
    b[k][q] = b[q][k] = r.s * g + r.c * h;
  }
  b[p][p] -= r.t * apq;
  b[q][q] += r.t * apq;
  b[p][q] = b[q][p] = 0;
  for (int i = 0; i < N; ++i) {
    const double g = v[p][i], h = v[q][i];
    v[p][i] = r.c * g - r.s * h;
    v[q][i] = r.s * g + r.c * h;
  }
}

template <int N>
inline double dot(const double (&x)[N], const double (&y)[N]) {
  double s = 0;
  for (int i = 0; i < N; ++i) s += x[i] * y[i];
  return s;
}

// Gram-Schmidt, columns in order; a second pass for a column only where
// cancellation took more than half its norm, as dense::orthonormalise.
template <int N>
bool orthonormal(double (&v)[N][N]) {
  for (int j = 0; j < N; ++j) {
    const double before = std::sqrt(dot(v[j], v[j]));
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < j; ++i) {
        const double a = dot(v[i], v[j]);
        for (int k = 0; k < N; ++k) v[j][k] -= a * v[i][k];
      }
      const double after = std::sqrt(dot(v[j], v[j]));
      if (!(after > 0) || !std::isfinite(after)) return false;
      if (pass == 1 || after > 0.5 * before) {
        const double s = 1.0 / after;
        for (int k = 0; k < N; ++k) v[j][k] *= s;
        break;
      }
    }
  }
  return true;
}

template <int N>
int sweeps(const double* c, double* v_out, double* d, bool reorthonormalise,
           int max_sweeps) {
  double v[N][N], b[N][N];
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) v[j][i] = v_out[i + j * N];
  if (reorthonormalise && !orthonormal(v)) return -1;
  // B = V'CV from T = CV, its upper triangle mirrored so that it is
  // symmetric to the bit.
  double t[N][N];
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      double s = 0;
      for (int k = 0; k < N; ++k) s += c[i + k * N] * v[j][k];
      t[j][i] = s;
    }
  double fro = 0;
  for (int j = 0; j < N; ++j)
    for (int i = 0; i <= j; ++i) {
      const double x = dot(v[i], t[j]);
      b[i][j] = b[j][i] = x;
      fro += (i == j ? 1 : 2) * x * x;
    }
  fro = std::sqrt(fro);
  if (!std::isfinite(fro)) return -1;
  const double threshold =
      fro > 0 ? std::numeric_limits<double>::epsilon() * fro / N : 0;
  int rotated = 0;
  for (;;) {
    double off = 0;
    for (int j = 1; j < N; ++j)
      for (int i = 0; i < j; ++i) off = std::fmax(off, std::fabs(b[i][j]));
    if (!(off > threshold)) break;
    if (rotated == max_sweeps) return -1;
    for (int r = 0; r < Sweep<N>::rounds; ++r) {
      const Round& o = Sweep<N>::order[r];
      const Pair a = o.a, e = o.b;
      const Turn ta = turn_for(b[a.p][a.p], b[a.q][a.q], b[a.p][a.q], threshold);
      if (e.p >= 0) {
        const Turn te =
            turn_for(b[e.p][e.p], b[e.q][e.q], b[e.p][e.q], threshold);
        if (ta.on) apply(b, v, a.p, a.q, ta);
        if (te.on) apply(b, v, e.p, e.q, te);
      } else if (ta.on) {
        apply(b, v, a.p, a.q, ta);
      }
    }
    ++rotated;
  }
  // Insertion sort of the values with their vectors: stable, and at these
  // orders no slower than anything else.
  double val[N];
  int at[N];
  for (int k = 0; k < N; ++k) {
    val[k] = b[k][k];
    at[k] = k;
  }
  for (int k = 1; k < N; ++k)
    for (int m = k; m > 0 && val[at[m]] < val[at[m - 1]]; --m) {
      const int x = at[m];
      at[m] = at[m - 1];
      at[m - 1] = x;
    }
  for (int k = 0; k < N; ++k) {
    d[k] = val[at[k]];
    for (int i = 0; i < N; ++i) v_out[i + k * N] = v[at[k]][i];
  }
  return rotated;
}

}  // namespace

int small_jacobi(int n, const double* c, double* v, double* d,
                 bool orthonormalise, int max_sweeps) {
  switch (n) {
    case 2: return sweeps<2>(c, v, d, orthonormalise, max_sweeps);
    case 3: return sweeps<3>(c, v, d, orthonormalise, max_sweeps);
    case 4: return sweeps<4>(c, v, d, orthonormalise, max_sweeps);
    case 5: return sweeps<5>(c, v, d, orthonormalise, max_sweeps);
    default: return -1;
  }
}

}  // namespace quintarel
