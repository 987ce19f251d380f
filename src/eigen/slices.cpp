#include <algorithm>
#include <cmath>
#include <vector>
#include "eigen/slices.h"
#include "eigen/sym_eigen.h"

namespace quintarel {

void QuintarelSlices::operator()(std::size_t begin, std::size_t end) {
  const std::size_t n = n_cols;
  const std::size_t n_in = cov_slices.n_rows;
  const std::size_t in_elem = n_in * cov_slices.n_cols;
  // Where the matrices and the vectors are different cubes, each window is
  // decomposed in its own output slice and no working copy is needed; where
  // they are the same cube, a copy keeps the matrix for the fallback solver.
  const bool in_output = cov_slices.memptr() != vectors_out.memptr();
  SymEigen solver(n_cols);
  std::vector<double> a(in_output ? 0 : n * n), w(n);

  for (std::size_t i = begin; i < end; ++i) {
    const double* in = cov_slices.slice_memptr(i);
    double* vec = vectors_out.slice_memptr(i);

    bool ok = true;
    for (std::size_t e = 0; e < in_elem; ++e)
      if (std::isnan(in[e])) {
        ok = false;
        break;
      }
    double* work = in_output ? vec : a.data();
    if (ok) {
      for (std::size_t k = 0; k < n; ++k)
        std::copy(in + k * n_in, in + k * n_in + n, work + k * n);
      ok = solver.decompose(work, w.data(), in, n_in);
    }

    if (!ok) {
      std::fill(vec, vec + n * n, NA_REAL);
      for (std::size_t k = 0; k < n; ++k) values_out(row_offset + i, k) = NA_REAL;
      continue;
    }
    // The solver gives ascending order; results run from the largest value.
    for (std::size_t k = 0; k < n; ++k)
      values_out(row_offset + i, k) = w[n - 1 - k];
    if (in_output) {
      for (std::size_t k = 0; k < n / 2; ++k)
        std::swap_ranges(vec + k * n, vec + (k + 1) * n,
                         vec + (n - 1 - k) * n);
    } else {
      for (std::size_t k = 0; k < n; ++k)
        std::copy(a.begin() + (n - 1 - k) * n, a.begin() + (n - k) * n,
                  vec + k * n);
    }
  }
}

}  // namespace quintarel
