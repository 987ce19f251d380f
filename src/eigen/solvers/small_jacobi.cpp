#include <cmath>
#include <limits>
#include "eigen/solvers/small_jacobi.h"

namespace quintarel {

namespace {

// A sweep in rounds of rotations on disjoint pairs of columns: the
// rotations of a round read none of each other's elements, so their angles
// are computed together and the square roots and divisions of one overlap
// the others' instead of waiting for them. Each pair appears once a sweep
// (the round-robin order, which converges as the cyclic one does).
constexpr int most_pairs = small_jacobi_max / 2;
// Pair k of a round is (p[k], q[k]), p[k] < q[k]; p[k] < 0: no pair.
struct Round {
  int p[most_pairs], q[most_pairs];
};

template <int N>
struct Sweep;
template <>
struct Sweep<2> {
  static constexpr int rounds = 1;
  static constexpr Round order[rounds] = {
      {{0, -1, -1}, {1, -1, -1}}};
};
template <>
struct Sweep<3> {
  static constexpr int rounds = 3;
  static constexpr Round order[rounds] = {
      {{1, -1, -1}, {2, -1, -1}},
      {{0, -1, -1}, {2, -1, -1}},
      {{0, -1, -1}, {1, -1, -1}}};
};
template <>
struct Sweep<4> {
  static constexpr int rounds = 3;
  static constexpr Round order[rounds] = {
      {{0, 1, -1}, {3, 2, -1}},
      {{0, 1, -1}, {2, 3, -1}},
      {{0, 2, -1}, {1, 3, -1}}};
};
template <>
struct Sweep<5> {
  static constexpr int rounds = 5;
  static constexpr Round order[rounds] = {
      {{1, 2, -1}, {4, 3, -1}},
      {{0, 1, -1}, {4, 2, -1}},
      {{0, 2, -1}, {3, 4, -1}},
      {{0, 1, -1}, {2, 3, -1}},
      {{0, 3, -1}, {1, 4, -1}}};
};
template <>
struct Sweep<6> {
  static constexpr int rounds = 5;
  static constexpr Round order[rounds] = {
      {{0, 1, 2}, {5, 4, 3}},
      {{0, 3, 1}, {4, 5, 2}},
      {{0, 2, 1}, {3, 4, 5}},
      {{0, 1, 4}, {2, 3, 5}},
      {{0, 2, 3}, {1, 5, 4}}};
};

struct Turn {
  double c, s, t;
  bool on;
};

// The rotation that zeroes b_pq, or none when |b_pq| is at most the
// threshold (it would move an eigenvalue by less than one rounding of
// ||B||). Its angle phi has tan 2 phi = g / h, g = 2 b_pq, h = b_qq - b_pp.
// These few operations are much of a sweep's time, so each form takes the
// shortest chain of divisions and square roots that is exact to rounding.
inline Turn turn_for(double app, double aqq, double apq, double threshold) {
  if (!(std::fabs(apq) > threshold)) return {1, 0, 0, false};
  const double h = aqq - app, g = 2 * apq;
  if (std::fabs(h) > 1e4 * std::fabs(g)) {
    // The small angles of a warm start's later sweeps: with t0 = b_pq / h
    // below 5e-5, t = t0 (1 - t0^2) and c = 1 - t0^2 / 2 leave out terms of
    // t0^5 and t0^4, below a tenth of a rounding. One division.
    const double t0 = apq / h, u = t0 * t0;
    const double t = t0 * (1 - u), c = 1 - 0.5 * u;
    return {c, t * c, t, true};
  }
  // t = tan phi = sign(h) g / (|h| + r) and c = cos phi =
  // sqrt((r + |h|) / (2 r)), r = sqrt(h^2 + g^2): both from r, side by side,
  // with no cancellation; the smaller of the two angles, so the sweeps
  // converge. The matrix is scaled to elements of at most 1, so h^2 + g^2
  // cannot overflow, and g is above the threshold, so r > 0.
  const double ah = std::fabs(h);
  const double r = std::sqrt(h * h + g * g);
  const double t = std::copysign(1.0, h) * g / (ah + r);
  const double c = std::sqrt((r + ah) / (2 * r));
  return {c, t * c, t, true};
}

// B <- J'BJ (b[i][j], i <= j, the upper triangle alone), V <- VJ (column j
// at v[j]).
template <int N, int P, int Q>
inline void apply(double (&b)[N][N], double (&v)[N][N], const Turn& r) {
  const double apq = b[P][Q];
  for (int k = 0; k < N; ++k) {
    if (k == P || k == Q) continue;
    double& kp = k < P ? b[k][P] : b[P][k];
    double& kq = k < Q ? b[k][Q] : b[Q][k];
    const double g = kp, h = kq;
    kp = r.c * g - r.s * h;
    kq = r.s * g + r.c * h;
  }
  b[P][P] -= r.t * apq;
  b[Q][Q] += r.t * apq;
  b[P][Q] = 0;
  for (int i = 0; i < N; ++i) {
    const double g = v[P][i], h = v[Q][i];
    v[P][i] = r.c * g - r.s * h;
    v[Q][i] = r.s * g + r.c * h;
  }
}

// Round R: the angles of its rotations first, each from elements no other
// rotation of the round touches, then the rotations.
template <int N, int R, int K,
          bool done = (K == most_pairs || Sweep<N>::order[R].p[K] < 0)>
struct Pairs {
  static constexpr int p = Sweep<N>::order[R].p[K], q = Sweep<N>::order[R].q[K];
  static void angles(const double (&b)[N][N], Turn* turns, double threshold) {
    turns[K] = turn_for(b[p][p], b[q][q], b[p][q], threshold);
    Pairs<N, R, K + 1>::angles(b, turns, threshold);
  }
  static void rotate(double (&b)[N][N], double (&v)[N][N], const Turn* turns) {
    if (turns[K].on) apply<N, p, q>(b, v, turns[K]);
    Pairs<N, R, K + 1>::rotate(b, v, turns);
  }
};
template <int N, int R, int K>
struct Pairs<N, R, K, true> {
  static void angles(const double (&)[N][N], Turn*, double) {}
  static void rotate(double (&)[N][N], double (&)[N][N], const Turn*) {}
};

template <int N, int R>
inline void round_of(double (&b)[N][N], double (&v)[N][N], double threshold) {
  Turn turns[most_pairs];
  Pairs<N, R, 0>::angles(b, turns, threshold);
  Pairs<N, R, 0>::rotate(b, v, turns);
}

// A sweep's rounds, unrolled at compile time: every index is a constant, so
// B and V can live in registers rather than in memory addressed at run time.
template <int N, int R, bool done = (R == Sweep<N>::rounds)>
struct Rounds {
  static void run(double (&b)[N][N], double (&v)[N][N], double threshold) {
    round_of<N, R>(b, v, threshold);
    Rounds<N, R + 1>::run(b, v, threshold);
  }
};
template <int N, int R>
struct Rounds<N, R, true> {
  static void run(double (&)[N][N], double (&)[N][N], double) {}
};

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
  // B = V'CV from T = CV, its upper triangle.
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
      b[i][j] = x;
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
      for (int i = 0; i < j; ++i) off = std::fabs(b[i][j]) > off ? std::fabs(b[i][j]) : off;
    if (!(off > threshold)) break;
    if (rotated == max_sweeps) return -1;
    Rounds<N, 0>::run(b, v, threshold);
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
    case 6: return sweeps<6>(c, v, d, orthonormalise, max_sweeps);
    default: return -1;
  }
}

}  // namespace quintarel
