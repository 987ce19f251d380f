#include <algorithm>
#include <cmath>
#include <vector>
#include "eigen/order.h"

namespace quintarel {

void match_vectors(const arma::mat& similarity, arma::uvec& match,
                   std::vector<char>& taken_current,
                   std::vector<char>& taken_previous) {
  const arma::uword n = similarity.n_cols;
  std::fill(taken_current.begin(), taken_current.end(), 0);
  bool collision = false;
  for (arma::uword k = 0; k < n; ++k) {
    arma::uword best = 0;
    double best_abs = std::fabs(similarity(0, k));
    for (arma::uword j = 1; j < n; ++j) {
      const double v = std::fabs(similarity(j, k));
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
  for (arma::uword step = 0; step < n; ++step) {
    double best_abs = -1;
    arma::uword best_j = 0, best_k = 0;
    for (arma::uword k = 0; k < n; ++k) {
      if (taken_previous[k]) continue;
      for (arma::uword j = 0; j < n; ++j) {
        if (taken_current[j]) continue;
        const double v = std::fabs(similarity(j, k));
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

bool complete(const double* v, std::size_t n) {
  for (std::size_t e = 0; e < n; ++e)
    if (std::isnan(v[e])) return false;
  return true;
}

}  // namespace

void order_windows(arma::mat& values_out, arma::cube& vectors_out) {
  // This pass is serial while the decompositions before it ran on every
  // thread, so each window does only its O(n^3) dot products and O(n^2)
  // moves, with every buffer allocated once. With nothing to order nothing
  // is allocated: a wide input without rows must not get n_cols^2 buffers.
  const std::size_t first = 1, end = vectors_out.n_slices;
  if (first >= end) return;
  // Slices hold m vectors of length n: all n eigenvectors, or the leading m.
  const std::size_t n = vectors_out.n_rows, m = vectors_out.n_cols,
                    nn = n * m;
  arma::mat similarity(m, m);
  std::vector<double> current(nn), lambda(m);
  arma::uvec match(m);
  std::vector<char> taken_current(m), taken_previous(m);

  bool previous_complete = complete(vectors_out.slice_memptr(first - 1), nn);
  for (std::size_t i = first; i < end; ++i) {
    const double* previous = vectors_out.slice_memptr(i - 1);
    double* vectors = vectors_out.slice_memptr(i);
    const bool this_complete = complete(vectors, nn);
    const bool skip = !this_complete || !previous_complete;
    previous_complete = this_complete;
    if (skip) continue;

    for (std::size_t k = 0; k < m; ++k) {
      const double* w = previous + k * n;
      std::size_t j = 0;
      // Four dot products at a time: four independent chains of additions
      // instead of one keep the adder busy, and each product still sums
      // its terms in order, so its value does not change.
      for (; j + 4 <= m; j += 4) {
        const double *v0 = vectors + j * n, *v1 = v0 + n, *v2 = v1 + n,
                     *v3 = v2 + n;
        double d0 = 0, d1 = 0, d2 = 0, d3 = 0;
        for (std::size_t l = 0; l < n; ++l) {
          d0 += v0[l] * w[l];
          d1 += v1[l] * w[l];
          d2 += v2[l] * w[l];
          d3 += v3[l] * w[l];
        }
        similarity(j, k) = d0;
        similarity(j + 1, k) = d1;
        similarity(j + 2, k) = d2;
        similarity(j + 3, k) = d3;
      }
      for (; j < m; ++j) {
        const double* v = vectors + j * n;
        double dot = 0;
        for (std::size_t l = 0; l < n; ++l) dot += v[l] * w[l];
        similarity(j, k) = dot;
      }
    }
    match_vectors(similarity, match, taken_current, taken_previous);

    std::copy(vectors, vectors + nn, current.begin());
    for (std::size_t k = 0; k < m; ++k) lambda[k] = values_out(i, k);
    for (std::size_t k = 0; k < m; ++k) {
      const double d = similarity(match[k], k);
      // A zero similarity keeps the solver's sign: multiplying by 0 would
      // turn an eigenvector into a zero vector.
      const double sign = std::isnan(d) ? d : (d < 0 ? -1.0 : 1.0);
      values_out(i, k) = lambda[match[k]];
      const double* from = current.data() + match[k] * n;
      for (std::size_t l = 0; l < n; ++l) vectors[k * n + l] = sign * from[l];
    }
  }
}

}  // namespace quintarel
