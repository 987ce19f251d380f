#include <algorithm>
#include <cmath>
#include <vector>
#include "eigen/solvers/dense.h"
#include "eigen/order.h"
#include "host/interrupt.h"
#include "host/parallel.h"

namespace quintarel {

void match_vectors(const double* similarity, std::size_t n,
                   std::vector<std::size_t>& match,
                   std::vector<char>& taken_current,
                   std::vector<char>& taken_previous) {
  std::fill(taken_current.begin(), taken_current.end(), 0);
  bool collision = false;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t best = 0;
    double best_abs = std::fabs(similarity[n * k]);
    for (std::size_t j = 1; j < n; ++j) {
      const double v = std::fabs(similarity[j + n * k]);
      if (v > best_abs) {
        best_abs = v;
        best = j;
      }
    }
    match[k] = best;
    if (taken_current[best]) collision = true;
    taken_current[best] = 1;
  }
  if (!collision) return;

  // Greedy one-to-one assignment; ties go to the lower previous index k, then
  // the lower current index j (the scan order below keeps the first maximum).
  std::fill(taken_current.begin(), taken_current.end(), 0);
  std::fill(taken_previous.begin(), taken_previous.end(), 0);
  for (std::size_t step = 0; step < n; ++step) {
    double best_abs = -1;
    std::size_t best_j = 0, best_k = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (taken_previous[k]) continue;
      for (std::size_t j = 0; j < n; ++j) {
        if (taken_current[j]) continue;
        const double v = std::fabs(similarity[j + n * k]);
        if (v > best_abs) {
          best_abs = v;
          best_j = j;
          best_k = k;
        }
      }
    }
    match[best_k] = best_j;
    taken_current[best_j] = 1;
    taken_previous[best_k] = 1;
  }
}

namespace {

// out[j] = current_j . w for the m vectors of `current`; each product sums
// its terms in order (dense::dots_in_order), so its value is the same
// whichever copy of the vectors (rearranged or not) it is taken from.
void similarities(const double* w, const double* current, std::size_t n,
                  std::size_t m, double* out) {
  dense::dots_in_order(w, current, n, n, m, out);
}

// The workspace of the full match of a window against the window before it,
// and of a window's rearrangement. An arrangement says that position k takes
// sign[k] times the window's vector from[k], with its eigenvalue.
class Arranger {
 public:
  Arranger(std::size_t n, std::size_t m)
      : n(n), m(m), current(n * m), lambda(m), match(m), taken_current(m),
        taken_previous(m) {}

  // The arrangement of `vectors` against the (arranged) `previous`.
  void arrange(const double* previous, const double* vectors,
               std::vector<std::uint32_t>& from, std::vector<double>& sign) {
    // Allocated only when a window is not linked already: m may be
    // thousands.
    similarity.resize(m * m);
    for (std::size_t k = 0; k < m; ++k)
      similarities(previous + k * n, vectors, n, m, &similarity[k * m]);
    match_vectors(similarity.data(), m, match, taken_current,
                  taken_previous);
    for (std::size_t k = 0; k < m; ++k) {
      const double d = similarity[match[k] + m * k];
      from[k] = static_cast<std::uint32_t>(match[k]);
      // A zero similarity keeps the solver's sign: multiplying by 0
      // would turn an eigenvector into a zero vector.
      sign[k] = std::isnan(d) ? d : (d < 0 ? -1.0 : 1.0);
    }
  }

  // Rearranges window i (its n x m `vectors`, and row i of the n_windows x m
  // `values`); returns whether anything moved.
  bool apply(double* values, std::size_t n_windows, std::size_t i,
             double* vectors, const std::vector<std::uint32_t>& from,
             const std::vector<double>& sign) {
    bool as_is = true;
    for (std::size_t k = 0; k < m; ++k)
      if (from[k] != k || sign[k] != 1) as_is = false;
    if (as_is) return false;
    std::copy(vectors, vectors + n * m, current.begin());
    for (std::size_t k = 0; k < m; ++k) lambda[k] = values[i + n_windows * k];
    for (std::size_t k = 0; k < m; ++k) {
      values[i + n_windows * k] = lambda[from[k]];
      const double* src = current.data() + from[k] * n;
      for (std::size_t l = 0; l < n; ++l) vectors[k * n + l] = sign[k] * src[l];
    }
    return true;
  }

 private:
  const std::size_t n, m;
  std::vector<double> similarity, current, lambda;
  std::vector<std::size_t> match;
  std::vector<char> taken_current, taken_previous;
};

}  // namespace

WindowLinks::WindowLinks(std::size_t n_windows, std::size_t m)
    : m(m), matches(n_windows * m), signs(n_windows * m), states(n_windows) {}

void WindowLinks::link(std::size_t i, const double* previous,
                       const double* current, std::size_t n,
                       Scratch& scratch) {
  std::uint32_t* match = matches.data() + i * m;
  signed char* sign = signs.data() + i * m;
  auto sign_of = [](double s) -> signed char {
    return s < 0 ? -1 : (s > 0 ? 1 : 0);
  };
  std::vector<std::size_t>& open = scratch.open;
  std::vector<char>& kept = scratch.kept;
  open.clear();
  kept.assign(m, 0);
  // Both windows' vectors are orthonormal (to about 1e-13), so the
  // similarities of one vector with the other window's have squares summing
  // to at most 1. A previous vector r that keeps its position with
  // |S(r, r)| >= 3/4 has every other |S(j, r)| and |S(r, k)| below 0.67:
  // S(r, r) is the largest of its row and its column whatever the rounding,
  // so r takes current vector r under either rule, per column or one to
  // one, found with one product instead of m. Neighbouring windows mostly
  // keep their positions.
  for (std::size_t r = 0; r < m; ++r) {
    const double* v = current + r * n;
    const double* w = previous + r * n;
    double dot = 0;
    for (std::size_t l = 0; l < n; ++l) dot += v[l] * w[l];
    if (std::fabs(dot) >= 0.75) {
      match[r] = static_cast<std::uint32_t>(r);
      sign[r] = sign_of(dot);
      kept[r] = 1;
    } else {
      open.push_back(r);
    }
  }
  states[i] = linked;
  if (open.empty()) return;

  // The open vectors' whole columns, and each one's best current vector.
  const std::size_t c = open.size();
  if (scratch.columns.size() < c * m) scratch.columns.resize(c * m);
  double* s = scratch.columns.data();
  std::vector<char>& taken = scratch.taken;
  taken = kept;
  bool collision = false;
  for (std::size_t t = 0; t < c; ++t) {
    const double* col = s + t * m;
    similarities(previous + open[t] * n, current, n, m, s + t * m);
    std::size_t best = 0;
    double best_abs = std::fabs(col[0]);
    for (std::size_t j = 1; j < m; ++j)
      if (std::fabs(col[j]) > best_abs) {
        best_abs = std::fabs(col[j]);
        best = j;
      }
    match[open[t]] = static_cast<std::uint32_t>(best);
    sign[open[t]] = sign_of(col[best]);
    if (taken[best]) collision = true;
    taken[best] = 1;
  }
  if (!collision) return;

  // One to one, greedily by the largest remaining |similarity|, among the
  // open previous vectors and the current vectors no sure pair kept: the
  // sure pairs are each the largest of their row and column, so the
  // assignment of the rest does not depend on when they are taken.
  taken = kept;
  std::vector<char>& done = kept;  // reused: open vectors assigned
  done.assign(c, 0);
  for (std::size_t step = 0; step < c; ++step) {
    double best_abs = -1;
    std::size_t best_t = 0, best_j = 0;
    bool tie = false;
    for (std::size_t t = 0; t < c; ++t) {
      if (done[t]) continue;
      const double* col = s + t * m;
      for (std::size_t j = 0; j < m; ++j) {
        if (taken[j]) continue;
        const double a = std::fabs(col[j]);
        if (a > best_abs) {
          best_abs = a;
          best_t = t;
          best_j = j;
          tie = false;
        } else if (a == best_abs) {
          tie = true;
        }
      }
    }
    if (tie) {
      states[i] = tied;
      return;
    }
    match[open[best_t]] = static_cast<std::uint32_t>(best_j);
    sign[open[best_t]] = sign_of(s[best_t * m + best_j]);
    done[best_t] = 1;
    taken[best_j] = 1;
  }
}

void order_windows(double* values, double* vectors_out, std::size_t n,
                   std::size_t m, std::size_t n_windows,
                   const WindowLinks* links) {
  // This pass is serial while the decompositions before it ran on every
  // thread: a window the stage linked costs O(m) decisions and O(n m)
  // moves; only the others (the first of each decomposition block, and
  // exact ties) compute their O(n m^2) similarities here. With nothing to
  // order nothing is allocated: a wide input without rows must not get
  // n_cols^2 buffers.
  const std::size_t first = 1, end = n_windows;
  if (first >= end) return;
  // Slices hold m vectors of length n: all n eigenvectors, or the leading m.
  const std::size_t nn = n * m;
  Arranger arranger(n, m);
  // The arrangement of the window before: its position k holds
  // sign[k] times its own decomposed vector from[k].
  std::vector<std::uint32_t> from(m), next_from(m);
  std::vector<double> sign(m), next_sign(m);
  auto as_decomposed = [&]() {
    for (std::size_t k = 0; k < m; ++k) {
      from[k] = static_cast<std::uint32_t>(k);
      sign[k] = 1;
    }
  };
  as_decomposed();

  bool previous_complete = !dense::any_nan(vectors_out + (first - 1) * nn, nn);
  for (std::size_t i = first; i < end; ++i) {
    interruption_point();
    const double* previous = vectors_out + (i - 1) * nn;
    double* vectors = vectors_out + i * nn;
    const bool this_complete = !dense::any_nan(vectors, nn);
    const bool skip = !this_complete || !previous_complete;
    previous_complete = this_complete;
    if (skip) {
      as_decomposed();
      continue;
    }

    if (links && links->state(i) == WindowLinks::linked) {
      for (std::size_t k = 0; k < m; ++k) {
        const std::size_t r = from[k];
        next_from[k] = links->match(i, r);
        next_sign[k] = sign[k] * links->sign(i, r) < 0 ? -1.0 : 1.0;
      }
    } else {
      arranger.arrange(previous, vectors, next_from, next_sign);
    }
    from.swap(next_from);
    sign.swap(next_sign);

    arranger.apply(values, n_windows, i, vectors, from, sign);
  }
}

void order_to_reference(double* values, double* vectors, std::size_t n,
                        std::size_t m, std::size_t n_windows,
                        const double* reference, std::size_t r) {
  const std::size_t nn = n * m;
  if (n_windows == 0 || nn == 0 || r == 0) return;
  parallel_for(n_windows, [&](std::size_t begin, std::size_t end) {
    Arranger arranger(n, m);
    std::vector<double> similarity(m * r), sign(m);
    std::vector<std::uint32_t> from(m);
    std::vector<char> taken(m), placed(r);
    for (std::size_t i = begin; i < end; ++i) {
      if (stage_stopping()) return;
      double* window = vectors + i * nn;
      if (dense::any_nan(window, nn)) continue;
      for (std::size_t c = 0; c < r; ++c)
        similarities(reference + c * n, window, n, m, &similarity[c * m]);
      // Each column's best vector; only a collision needs the one-to-one
      // assignment.
      std::fill(taken.begin(), taken.end(), 0);
      bool collision = false;
      for (std::size_t c = 0; c < r; ++c) {
        const double* col = &similarity[c * m];
        std::size_t best = 0;
        for (std::size_t j = 1; j < m; ++j)
          if (std::fabs(col[j]) > std::fabs(col[best])) best = j;
        from[c] = static_cast<std::uint32_t>(best);
        collision = collision || taken[best];
        taken[best] = 1;
      }
      if (collision) {
        std::fill(taken.begin(), taken.end(), 0);
        std::fill(placed.begin(), placed.end(), 0);
        for (std::size_t step = 0; step < r; ++step) {
          double best_abs = -1;
          std::size_t best_c = 0, best_j = 0;
          for (std::size_t c = 0; c < r; ++c) {
            if (placed[c]) continue;
            for (std::size_t j = 0; j < m; ++j) {
              const double a = std::fabs(similarity[j + c * m]);
              if (!taken[j] && a > best_abs) {
                best_abs = a;
                best_c = c;
                best_j = j;
              }
            }
          }
          from[best_c] = static_cast<std::uint32_t>(best_j);
          placed[best_c] = 1;
          taken[best_j] = 1;
        }
      }
      for (std::size_t c = 0; c < r; ++c)
        sign[c] = similarity[from[c] + c * m] < 0 ? -1.0 : 1.0;
      std::size_t next = r;
      for (std::size_t j = 0; j < m; ++j)
        if (!taken[j]) {
          from[next] = static_cast<std::uint32_t>(j);
          sign[next++] = 1;
        }
      arranger.apply(values, n_windows, i, window, from, sign);
    }
  });
}

bool carry_order(const double* start, double* values, double* vectors,
                 std::size_t n, std::size_t m, std::size_t n_windows) {
  const std::size_t nn = n * m;
  if (n_windows == 0 || nn == 0 || dense::any_nan(start, nn)) return false;
  Arranger arranger(n, m);
  std::vector<std::uint32_t> from(m);
  std::vector<double> sign(m);
  bool changed = false;
  for (std::size_t i = 0; i < n_windows; ++i) {
    double* window = vectors + i * nn;
    if (dense::any_nan(window, nn)) break;
    if (i == 0) arranger.arrange(start, window, from, sign);
    if (!arranger.apply(values, n_windows, i, window, from, sign)) break;
    changed = true;
  }
  return changed;
}

}  // namespace quintarel
