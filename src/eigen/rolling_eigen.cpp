#include <RcppArmadillo.h>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include "eigen/blocks.h"
#include "eigen/chain.h"
#include "eigen/engine.h"
#include "eigen/solvers/dense.h"
#include "eigen/order.h"
#include "eigen/rolling_eigen.h"
#include "eigen/wide.h"
#include "host/memory.h"
#include "host/pages.h"
#include "host/parallel.h"
#include "host/progress.h"
#include "host/recycle.h"
#include "host/unwind.h"
#include "host/schedule.h"
#include "moments/checks.h"
#include "moments/driver.h"
#include "moments/moments.h"

namespace quintarel {

namespace {

arma::mat matrix_view(Rcpp::NumericMatrix& m) {
  return arma::mat(m.begin(), m.nrow(), m.ncol(), false, true);
}

arma::mat view_or_empty(Rcpp::RObject& m) {
  if (m.isNULL()) return arma::mat();
  Rcpp::NumericMatrix v(static_cast<SEXP>(m));
  return matrix_view(v);
}

// The window means (with center) and standard deviations (with scale) of a
// result, each n_rows x n_cols: kept from the moments driver while it holds
// a block's, and NA for the windows whose decomposition is NA.
// The chains of the windows decomposed each on its own (windows at a step):
// a chain's workspace is several n x n buffers, whose allocation and first
// touch cost about a tenth of a direct decomposition at order 100, so each
// thread takes a chain from here for a window and gives it back. A chain
// asked for no predecessor decomposes from scratch whatever it held, so
// which chain a window gets changes no result.
class ChainPool {
 public:
  explicit ChainPool(int n) : n(n) {}

  std::unique_ptr<WindowChain> take() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!idle.empty()) {
        std::unique_ptr<WindowChain> c = std::move(idle.back());
        idle.pop_back();
        return c;
      }
    }
    return std::unique_ptr<WindowChain>(
        new WindowChain(n, 1.0, full_engine_for(n, false)));
  }

  void give(std::unique_ptr<WindowChain> c) {
    std::lock_guard<std::mutex> lock(mutex);
    idle.push_back(std::move(c));
  }

 private:
  const int n;
  std::mutex mutex;                                // guards idle
  std::vector<std::unique_ptr<WindowChain>> idle;  // chains no thread holds
};

class WindowMoments {
 public:
  explicit WindowMoments(EigenResult& result)
      : center(view_or_empty(result.center)),
        scale(view_or_empty(result.scale)) {}

  // The computed windows of the block, at their positions in the result.
  void keep(const MomentsBlock& block, const WindowSelection& selection) {
    const std::size_t s0 = selection.position(block.r0);
    const std::size_t s1 = selection.position(block.r1);
    for (std::size_t s = s0; s < s1; ++s) {
      const std::size_t k =
          (selection.every ? s : selection.rows[s]) - block.r0;
      for (std::size_t j = 0; j < center.n_cols; ++j)
        center(s, j) = block.means(k, j);
      for (std::size_t j = 0; j < scale.n_cols; ++j)
        scale(s, j) = std::sqrt(block.variances(k, j));
    }
  }

  // Windows i0 .. i1 - 1 whose eigenvalues are NA.
  void drop_na(const arma::mat& values, std::size_t i0, std::size_t i1) {
    for (std::size_t i = i0; i < i1; ++i)
      if (std::isnan(values(i, 0))) {
        if (center.n_elem) center.row(i).fill(NA_REAL);
        if (scale.n_elem) scale.row(i).fill(NA_REAL);
      }
  }

 private:
  arma::mat center, scale;  // views of the result's; empty when not asked
};

// The covariance cube becomes the eigenvector cube: blocks of windows are
// decomposed where their matrices lie, so the call holds one cube.
//
// The decomposition runs in its own blocks of windows (EigenBlocks::block),
// aligned to window numbers, which the moments blocks need not match: a
// decomposition block waits until the moments of all its windows are written
// (in the result cube, so waiting costs no memory), and complete blocks are
// handed to the threads a few at a time so that both threads have work.
// Which blocks run together decides only the schedule, never a result.
//
// With a selection of windows the cube holds the computed windows only: the
// driver writes each moments block into one buffer of the stage, the
// computed windows are copied to their slices before anything runs beside
// the next block's moments (which reuse the buffer), and the decomposition
// blocks are blocks of computed windows. Those are not neighbours, so each
// is decomposed directly rather than from the window before it.
class EigenStage : public MomentsSink {
 public:
  EigenStage(EigenResult& result, std::size_t n_rows, std::size_t n_cols,
             const WindowSpec& window, const WindowSelection& selection,
             WindowLinks* links)
      : cube(result.vectors.begin(), n_cols, n_cols, selection.count(n_rows),
             false, true),
        values(matrix_view(result.values)),
        moments(result),
        n_rows(n_rows),
        n_out(selection.count(n_rows)),
        n_cols(n_cols),
        selection(selection),
        units(selection.every ? n_out : 0),
        // Online covariance matrices of neighbouring windows differ by a
        // scaling and a change of rank two; correlation matrices do not, as
        // each window has its own scaling.
        blocks(cube, values, n_out, n_cols,
               window.recursive() && !window.scale && selection.every,
               decay_of(window.weights), links, units.data()),
        chains(static_cast<int>(n_cols)) {}

  arma::cube matrices(std::size_t r0, std::size_t r1) {
    if (selection.every)
      return arma::cube(cube.slice_memptr(r0), n_cols, n_cols, r1 - r0, false,
                        true);
    const std::size_t need = n_cols * n_cols * (r1 - r0);
    if (buffer.size() < need) buffer.resize(need);
    return arma::cube(buffer.data(), n_cols, n_cols, r1 - r0, false, true);
  }

  void consume(const MomentsBlock& block) { run(block, nullptr); }

  // Windows per decomposition chain.
  std::size_t block_length() const { return blocks.block; }

  // The moments of the next block write only its own slices, beyond every
  // decomposition block handed over here, so the two can run at once.
  void consume_ahead(const MomentsBlock& block,
                     const StageParts& ahead) {
    run(block, &ahead);
  }

 private:
  void run(const MomentsBlock& block, const StageParts* ahead) {
    // The block's means and deviations are kept now, while the driver holds
    // them; windows whose decomposition turns out NA get NA later.
    moments.keep(block, selection);
    if (!selection.every) {
      run_selected(block, ahead);
      return;
    }
    // Read now, as the means are: the next block's moments rewrite them.
    for (std::size_t r = block.r0; r < block.r1; ++r)
      units[r] = block.units[r - block.r0];
    const std::size_t ready = block.r1 == n_rows
                                  ? blocks.n_blocks()
                                  : block.r1 / blocks.block;
    // A few blocks at a time, so that every thread has one.
    const std::size_t first = done;
    const std::size_t count =
        ready - done < 4 && block.r1 < n_rows ? 0 : ready - done;
    const auto decompose = [&](std::size_t k) {
      blocks(first + k, first + k + 1);
    };
    schedule.run(count, thread_count(), decompose, ahead);
    if (count == 0) return;
    moments.drop_na(values, first * blocks.block,
                    std::min(n_out, ready * blocks.block));
    done = ready;
  }

  // The computed windows of a block, each decomposed from scratch where its
  // slice lies (one part each, beside the next block's moments). A
  // decomposition from the previous computed window would have to absorb
  // the rows of every skipped window at once: no rank-two change, which is
  // all the chain's updates take.
  void run_selected(const MomentsBlock& block,
                    const StageParts* ahead) {
    const std::size_t nn = n_cols * n_cols;
    const std::size_t s0 = selection.position(block.r0);
    const std::size_t s1 = selection.position(block.r1);
    // Copied before the next block's moments reuse the buffer.
    for (std::size_t s = s0; s < s1; ++s) {
      const double* from =
          block.matrices.slice_memptr(selection.rows[s] - block.r0);
      std::copy(from, from + nn, cube.slice_memptr(s));
    }
    const int n = static_cast<int>(n_cols);
    const auto decompose = [&](std::size_t k) {
      if (stage_stopping()) return;
      const std::size_t i = s0 + k;
      Progress::count(1);
      double* slice = cube.slice_memptr(i);
      std::unique_ptr<WindowChain> held = chains.take();
      WindowChain& chain = *held;
      // The chain copies the matrix, so the slice receives the vectors.
      if (dense::any_nan(slice, nn) || !chain.next(slice, false)) {
        std::fill(slice, slice + nn, NA_REAL);
        for (std::size_t j = 0; j < n_cols; ++j) values(i, j) = NA_REAL;
        chains.give(std::move(held));
        return;
      }
      count_engine(chain.last());
      const double* d = chain.values();
      const double* v = chain.vectors();
      for (std::size_t j = 0; j < n_cols; ++j) {
        values(i, j) = d[n_cols - 1 - j];
        double* out = slice + j * n_cols;
        std::copy(v + (n_cols - 1 - j) * n_cols, v + (n_cols - j) * n_cols,
                  out);
        normalise_sign(out, n_cols);
      }
      chains.give(std::move(held));
    };
    schedule.run(s1 - s0, thread_count(), decompose, ahead);
    moments.drop_na(values, s0, s1);
  }

  arma::cube cube;  // the result's vectors, n_cols x n_cols x n_out
  arma::mat values;
  WindowMoments moments;
  const std::size_t n_rows, n_out, n_cols;  // n_out: computed windows
  const WindowSelection& selection;
  std::vector<double> buffer;  // a moments block, with a selection
  std::vector<double> units;   // per window, its matrix's unit
  EigenBlocks blocks;
  std::size_t done = 0;  // decomposition blocks finished
  AheadSchedule schedule;  // decompositions and next moments
  ChainPool chains;        // the windows at a step, one chain per thread
};

// The leading components only: the matrices of a moments block live in a
// buffer of the stage, reused every other block, and each window keeps k
// vectors, so the call never holds n_cols^2 numbers per window.
//
// The next block's moments may run beside a block's chains (AheadSchedule),
// into the other buffer: at large orders a hand-over holds a few windows,
// all of one decomposition block, whose windows form one sequential chain,
// so the chains alone would keep one thread busy.
class LeadingStage : public MomentsSink {
 public:
  // With a selection, the computed windows of a moments block are moved to
  // the front of its buffer and run as consecutive windows of their own
  // decomposition blocks; the chains then warm-start from the previous
  // computed window where the router finds that pays, and never update.
  LeadingStage(EigenResult& result, std::size_t n_rows, std::size_t n_cols,
               std::size_t n_comps, const WindowSpec& window,
               const WindowSelection& selection, WindowLinks* links)
      : vectors(result.vectors.begin(), n_cols, n_comps,
                selection.count(n_rows), false, true),
        values(matrix_view(result.values)),
        moments(result),
        total(Rcpp::NumericVector(result.total).begin(),
              selection.count(n_rows), false, true),
        n_cols(n_cols),
        selection(selection),
        blocks(n_cols, n_comps,
               window.recursive() && !window.scale && selection.every,
               decay_of(window.weights), links),
        buffers{take_recycled(Recycled::leading_matrices_a),
                take_recycled(Recycled::leading_matrices_b)} {}

  ~LeadingStage() {
    give_back(Recycled::leading_matrices_a, std::move(buffers[0]));
    give_back(Recycled::leading_matrices_b, std::move(buffers[1]));
  }

  // Called once per moments block, in order: consecutive blocks get the two
  // buffers in turn, so a block's matrices stay intact while the next one's
  // are written.
  arma::cube matrices(std::size_t r0, std::size_t r1) {
    std::vector<double>& buffer = buffers[turn];
    turn ^= 1;
    const std::size_t need = n_cols * n_cols * (r1 - r0);
    if (buffer.size() < need) resize_or_report(buffer, need);
    return arma::cube(buffer.data(), n_cols, n_cols, r1 - r0, false, true);
  }

  void consume(const MomentsBlock& block) { decompose(block, nullptr); }

  void consume_ahead(const MomentsBlock& block,
                     const StageParts& ahead) {
    decompose(block, &ahead);
  }

 private:
  void decompose(const MomentsBlock& block,
                 const StageParts* ahead) {
    moments.keep(block, selection);  // before `ahead` overwrites the driver's
    const std::size_t s0 = selection.position(block.r0);
    const std::size_t s1 = selection.position(block.r1);
    if (!selection.every) {
      // Forward: the window at position s lies at or after slice s - s0.
      for (std::size_t s = s0; s < s1; ++s)
        if (selection.rows[s] - block.r0 != s - s0)
          block.matrices.slice(s - s0) =
              block.matrices.slice(selection.rows[s] - block.r0);
    }
    // Read now, as the means are: `ahead` rewrites them.
    if (selection.every)
      units.assign(block.units.begin(),
                   block.units.begin() + (block.r1 - block.r0));
    const std::size_t parts = blocks.open(s0, s1);
    const auto segment = [&](std::size_t k) {
      blocks.segment(k, block.matrices, values, vectors, total,
                     selection.every ? units.data() : nullptr);
    };
    schedule.run(parts, thread_count(), segment, ahead);
    blocks.close();
    Progress::count(s1 - s0);
    moments.drop_na(values, s0, s1);
  }

  arma::cube vectors;  // the result's vectors, n_cols x n_comps x n_out
  arma::mat values;
  WindowMoments moments;
  arma::vec total;
  const std::size_t n_cols;
  const WindowSelection& selection;
  LeadingBlocks blocks;
  // The matrices of the current moments block and of the next, taken from
  // the last call and handed on to the next (host/recycle.h).
  std::vector<double> buffers[2];
  std::vector<double> units;  // the current block's units, window r0 first
  int turn = 0;  // the buffer matrices() hands out next
  AheadSchedule schedule;  // chains and next moments: after or beside
};

// Moments segments per block of the full path.
const std::size_t full_block_segments = 16;

}  // namespace

EigenResult rolling_eigen(const Columns& data, const WindowSpec& window,
                          const WindowSelection& selection,
                          const OrderSpec& ordering, int n_comps,
                          Progress* progress) {
  const bool order = ordering.previous;
  const std::size_t n = data.n_rows(), p = data.n_cols();
  const std::size_t m = selection.count(n);  // computed windows
  const EigenPath path = eigen_path(data, window, n_comps);
  const bool leading = path != EigenPath::full;
  const std::size_t k = leading ? n_comps : p;
  EigenResult result;
  // Every element of the results is written by exactly one window, so they
  // need no fill.
  result.vectors = alloc_numeric(static_cast<R_xlen_t>(p * k * m));
  advise_huge_pages(result.vectors.begin(), sizeof(double) * p * k * m);
  result.values = alloc_matrix(m, k);
  if (window.center) result.center = alloc_matrix(m, p);
  if (window.scale) result.scale = alloc_matrix(m, p);
  if (n_comps > 0) result.total = alloc_numeric(static_cast<R_xlen_t>(m));

  MomentsJob job = {MomentsKind::covariances, window.center, window.scale, 0};
  job.progress = progress;
  job.selection = &selection;
  // n k 5 bytes, against the n k p 8 of the vectors.
  std::unique_ptr<WindowLinks> links(order ? new WindowLinks(m, k) : nullptr);
  if (path == EigenPath::wide) {
    const WideOutputs out = {
        result.values.begin(), result.vectors.begin(),
        Rcpp::NumericVector(result.total).begin(),
        window.center ? Rcpp::NumericMatrix(result.center).begin() : nullptr};
    wide_leading(data, window, selection, n_comps, out, links.get(),
                 progress);
  } else if (path == EigenPath::leading) {
    check_window_matrices(p);
    LeadingStage stage(result, n, p, k, window, selection, links.get());
    // Each decomposition block is one sequential chain: a hand-over of one
    // chain per thread keeps every thread on a chain of its own where the
    // windows are small enough for that.
    job.least_windows = eigen_block * static_cast<std::size_t>(std::max(thread_count(), 1));
    roll_moments(data, window, job, stage);
  } else {
    EigenStage stage(result, n, p, window, selection, links.get());
    const std::size_t threads = static_cast<std::size_t>(std::max(thread_count(), 1));
    // A block should hold a few computed windows per thread, so that their
    // decompositions run beside the next block's moments; with every
    // window computed, a chain per thread, as above: chains of a call with
    // few windows are short, and a hand-over of the usual size would hold
    // only a few of them.
    if (!selection.every && m > 0)
      job.least_windows = 4 * threads * ((n + m - 1) / m);
    else if (selection.every) {
      // And several moments segments: the result cube holds every
      // window's matrix anyway, and each block's segments are computed at
      // once, so long blocks cost no memory but the segments' traces and
      // spare the threads a wait at the end of every block.
      job.least_windows =
          std::max(stage.block_length() * threads,
                   full_block_segments * segment_rows(window.width));
      job.matrices_in_result = true;
    }
    roll_moments(data, window, job, stage);
    if (n_comps > 0) {
      // All components asked for: the total variance is their sum.
      Rcpp::NumericVector total(result.total);
      for (std::size_t i = 0; i < m; ++i) {
        double s = 0;
        for (std::size_t j = 0; j < p; ++j) s += result.values(i, j);
        total[i] = s;
      }
    }
  }

  if (order) {
    arma::mat values = matrix_view(result.values);
    arma::cube vectors(result.vectors.begin(), p, k, m, false, true);
    order_windows(values.memptr(), vectors.memptr(), p, k, m, links.get());
  } else if (ordering.reference_cols > 0) {
    arma::mat values = matrix_view(result.values);
    order_to_reference(values.memptr(), result.vectors.begin(), p, k, m,
                       ordering.reference, ordering.reference_cols);
  }
  return result;
}

}  // namespace quintarel
