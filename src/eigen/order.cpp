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

void RollOrderSlices::operator()(std::size_t begin, std::size_t end) {
  // Nothing to order: the work matrices below are n_cols x n_cols, and a wide
  // input without rows must not allocate them.
  if (std::max<std::size_t>(begin, 1) >= end) return;
  const arma::uword n = n_cols;
  arma::mat similarity(n, n), current(n, n);
  arma::vec lambda(n);
  arma::uvec match(n);
  std::vector<char> taken_current(n), taken_previous(n);

  for (std::size_t i = std::max<std::size_t>(begin, 1); i < end; ++i) {
    // Views of the two slices; nothing is copied until the window is known
    // to be complete.
    const arma::mat previous(vectors_out.slice_memptr(i - 1), n, n, false,
                             true);
    arma::mat vectors(vectors_out.slice_memptr(i), n, n, false, true);
    if (vectors.has_nan() || previous.has_nan()) continue;

    similarity = vectors.t() * previous;
    match_vectors(similarity, match, taken_current, taken_previous);

    current = vectors;
    for (arma::uword k = 0; k < n; ++k) lambda[k] = values_out(i, k);
    for (arma::uword k = 0; k < n; ++k) {
      const double d = similarity(match[k], k);
      // A zero similarity keeps the solver's sign: multiplying by 0 would
      // turn an eigenvector into a zero vector.
      const double sign = std::isnan(d) ? d : (d < 0 ? -1.0 : 1.0);
      values_out(i, k) = lambda[match[k]];
      vectors.col(k) = sign * current.col(match[k]);
    }
  }
}

}  // namespace quintarel
