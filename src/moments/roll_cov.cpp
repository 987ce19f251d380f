#include <RcppArmadillo.h>
#include "moments/roll_cov.h"
#include <algorithm>
#include <cmath>
#include <vector>
#include "host/pages.h"
#include "host/parallel.h"
#include "host/progress.h"
#include "host/unwind.h"
#include "moments/driver.h"

namespace quintarel {

namespace {

// Keeps the driver's matrices. With every window computed the driver writes
// them straight into the result, which is then the call's only cube; with a
// selection it writes each block into one buffer, reused block after block,
// and the computed windows are copied out of it before the next block's
// moments start.
//
// The means and deviations of a block are copied from the driver's while
// it holds them, the windows' diagonals deciding which are NA. That is
// done on the threads: reading one element of every column from every
// slice misses the cache once per element, which at a few dozen columns
// costs about as much as a pass over the whole cube.
class CovarianceStage : public MomentsSink {
 public:
  CovarianceStage(CovResult& result, std::size_t n_cols,
                  const WindowSelection& selection, std::size_t n_out)
      : cube(result.matrices.begin(), n_cols, n_cols, n_out, false, true),
        center(result.center.isNULL()
                   ? nullptr
                   : Rcpp::NumericMatrix(static_cast<SEXP>(result.center))
                         .begin()),
        scale(result.scale.begin()),
        n_cols(n_cols),
        n_out(n_out),
        selection(selection) {}

  arma::cube matrices(std::size_t r0, std::size_t r1) {
    if (selection.every)
      return arma::cube(cube.slice_memptr(r0), n_cols, n_cols, r1 - r0, false,
                        true);
    const std::size_t need = n_cols * n_cols * (r1 - r0);
    if (buffer.size() < need) buffer.resize(need);
    return arma::cube(buffer.data(), n_cols, n_cols, r1 - r0, false, true);
  }

  // The computed windows of the block on the threads: each window's slice,
  // means and deviations are its own.
  void consume(const MomentsBlock& block) {
    const std::size_t s0 = selection.position(block.r0);
    const std::size_t s1 = selection.position(block.r1);
    const std::size_t nn = n_cols * n_cols;
    parallel_for(s1 - s0, [&](std::size_t b, std::size_t e) {
      const auto row_of = [&](std::size_t s) {
        return (selection.every ? s : selection.rows[s]) - block.r0;
      };
      if (!selection.every)
        for (std::size_t s = s0 + b; s < s0 + e; ++s) {
          const double* from = block.matrices.slice_memptr(row_of(s));
          std::copy(from, from + nn, cube.slice_memptr(s));
        }
      // Column by column, so that the means and deviations are read and
      // written in memory order.
      for (std::size_t j = 0; j < n_cols; ++j)
        for (std::size_t s = s0 + b; s < s0 + e; ++s) {
          const std::size_t k = row_of(s);
          // A column without a variance in the window (too few rows, or
          // its own missing value propagated) has no mean or deviation
          // there either; the driver's entries for it are not written then.
          const bool na = std::isnan(cube(j, j, s));
          if (center)
            center[s + n_out * j] = na ? NA_REAL : block.means(k, j);
          scale[s + n_out * j] =
              na ? NA_REAL : std::sqrt(block.variances(k, j));
        }
    });
    Progress::count(s1 - s0);
  }

 private:
  arma::cube cube;  // the result's matrices, n_cols x n_cols x n_out
  double* const center;  // n_out x n_cols, or null
  double* const scale;   // n_out x n_cols
  const std::size_t n_cols, n_out;
  const WindowSelection& selection;
  std::vector<double> buffer;  // a block's matrices, with a selection
};

}  // namespace

CovResult roll_cov(const Columns& data, const WindowSpec& window,
                   const WindowSelection& selection, Progress* progress) {
  const std::size_t n = data.n_rows(), p = data.n_cols();
  const std::size_t m = selection.count(n);
  CovResult result;
  // Every element is written by exactly one window, so nothing is filled.
  result.matrices = alloc_numeric(static_cast<R_xlen_t>(p * p * m));
  advise_huge_pages(result.matrices.begin(), sizeof(double) * p * p * m);
  if (window.center) result.center = alloc_matrix(m, p);
  result.scale = alloc_matrix(m, p);
  CovarianceStage stage(result, p, selection, m);
  // The column variances are always recorded: they give the deviations of a
  // correlation matrix's columns.
  MomentsJob job = {MomentsKind::covariances, window.center, true, 0};
  job.progress = progress;
  job.selection = &selection;
  // With every window kept, blocks of a whole number of segments per
  // thread, memory allowing, at least the usual block: each thread then
  // computes segments of its own, writing slices no other thread writes, in
  // one hand-over per block, and the parts share out evenly (a block cuts
  // one segment at each end, and its two cut parts make one segment). At a
  // few dozen columns a block of the usual size holds less than a segment,
  // whose passes the threads would share, each pass handed over on its own
  // and the threads writing neighbouring elements of the same slices. The
  // blocks' matrices are the result's, so only the segments' traces and the
  // block's means grow, within the driver's bound on block memory.
  if (selection.every) {
    const std::size_t unit =
        static_cast<std::size_t>(std::max(thread_count(), 1)) *
        segment_rows(static_cast<std::size_t>(window.width));
    const std::size_t usual = windows_per_block(n, p, 0);
    job.least_windows = unit * ((usual + unit - 1) / unit);
  }
  roll_moments(data, window, job, stage);
  return result;
}

}  // namespace quintarel
