#include <cmath>
#include <vector>
#include "eigen/slices.h"
#include "eigen/sym_eigen.h"

namespace quintarel {

void QuintarelSlices::operator()(std::size_t begin, std::size_t end) {
  const std::size_t n = n_cols;
  const std::size_t n_in = cov_slices.n_rows;
  const std::size_t in_elem = n_in * cov_slices.n_cols;
  SymEigen solver(n_cols);
  std::vector<double> a(n * n), w(n);

  for (std::size_t i = begin; i < end; ++i) {
    const double* in = cov_slices.slice_memptr(i);
    double* vec = vectors_out.slice_memptr(i);

    bool ok = true;
    for (std::size_t e = 0; e < in_elem; ++e)
      if (std::isnan(in[e])) {
        ok = false;
        break;
      }
    if (ok) {
      for (std::size_t k = 0; k < n; ++k)
        std::copy(in + k * n_in, in + k * n_in + n, a.begin() + k * n);
      ok = solver.decompose(a.data(), w.data());
    }

    if (!ok) {
      std::fill(vec, vec + n * n, NA_REAL);
      for (std::size_t k = 0; k < n; ++k) values_out(i, k) = NA_REAL;
      continue;
    }
    // The solver gives ascending order; results run from the largest value.
    for (std::size_t k = 0; k < n; ++k) {
      values_out(i, k) = w[n - 1 - k];
      std::copy(a.begin() + (n - 1 - k) * n, a.begin() + (n - k) * n,
                vec + k * n);
    }
  }
}

}  // namespace quintarel
