#include <algorithm>
#include <cmath>
#include "eigen/blocks.h"
#include "eigen/chain.h"

namespace quintarel {

void normalise_sign(double* v, std::size_t n) {
  std::size_t at = 0;
  double largest = -1;
  for (std::size_t k = 0; k < n; ++k)
    if (std::fabs(v[k]) > largest) {
      largest = std::fabs(v[k]);
      at = k;
    }
  if (n > 0 && v[at] < 0)
    for (std::size_t k = 0; k < n; ++k) v[k] = -v[k];
}

void EigenBlocks::operator()(std::size_t block_begin, std::size_t block_end) {
  const std::size_t n = n_cols, nn = n * n;
  WindowChain chain(n_cols, decay,
                    updates ? chain_method_for(n_cols) : ChainMethod::lapack);
  for (std::size_t blk = block_begin; blk < block_end; ++blk) {
    const std::size_t first = blk * eigen_block;
    const std::size_t last = std::min(n_rows, first + eigen_block);
    bool follows = false;  // the previous window of this block succeeded
    for (std::size_t i = first; i < last; ++i) {
      double* slice = cube.slice_memptr(i);
      bool ok = true;
      for (std::size_t e = 0; e < nn; ++e)
        if (std::isnan(slice[e])) {
          ok = false;
          break;
        }
      // The chain copies what it keeps of the matrix, so the slice is free
      // to receive the eigenvectors.
      if (ok) ok = chain.next(slice, follows);
      follows = ok;
      if (!ok) {
        std::fill(slice, slice + nn, NA_REAL);
        for (std::size_t k = 0; k < n; ++k) values_out(i, k) = NA_REAL;
        continue;
      }
      const double* d = chain.values();
      const double* v = chain.vectors();
      for (std::size_t k = 0; k < n; ++k) {
        values_out(i, k) = d[n - 1 - k];
        double* out = slice + k * n;
        std::copy(v + (n - 1 - k) * n, v + (n - k) * n, out);
        normalise_sign(out, n);
      }
    }
  }
}

}  // namespace quintarel
