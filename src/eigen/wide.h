// The k leading pairs of wide windows (fewer rows than columns) from the
// window's rows: the width x width Gram problem instead of the p x p
// covariance, whose non-zero eigenvalues are the same.
#ifndef QUINTAREL_EIGEN_WIDE_H
#define QUINTAREL_EIGEN_WIDE_H

#include <cstddef>
#include "moments/window.h"

namespace quintarel {

class WindowLinks;
class Progress;

// Where the Gram path writes: column-major R arrays of n computed windows, p
// columns.
struct WideOutputs {
  double* values;   // n x k, largest first
  double* vectors;  // p x k x n, signs by normalise_sign
  double* total;    // n: the trace of each window's covariance
  double* center;   // n x p weighted column means, or null
};

// The k leading pairs of the windows of `selection` (output i for its i-th
// window), where the router chooses the Gram side (eigen_path in
// eigen/engine.h).
// A window with fewer than max(2, min_obs) usable rows, or whose newest row
// has a missing value under propagate_na, is NA in every output. Nothing of
// order p x p is formed except in a window whose k-th pair the Gram side
// cannot resolve (a zero eigenvalue among the k), which LAPACK computes from
// its covariance.
void wide_leading(const Columns& data, const WindowSpec& window,
                  const WindowSelection& selection, int k,
                  const WideOutputs& out, WindowLinks* links,
                  Progress* progress);

}  // namespace quintarel

#endif
