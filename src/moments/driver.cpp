#include <RcppArmadillo.h>
#include "moments/driver.h"
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>
#include "host/pages.h"
#include "host/parallel.h"
#include "host/progress.h"
#include "moments/workers.h"

namespace quintarel {

namespace {

// 1 for a row with a missing value in any column, else 0; read column by
// column, in memory order.
std::vector<unsigned char> rows_with_missing(const Columns& x) {
  std::vector<unsigned char> any_na(x.n_rows(), 0);
  for (std::size_t j = 0; j < x.n_cols(); ++j) {
    const double* p = x.column(j);
    for (std::size_t r = 0; r < x.n_rows(); ++r)
      if (is_missing(p[r])) any_na[r] = 1;
  }
  return any_na;
}

bool any_missing(const Columns& x) {
  for (std::size_t j = 0; j < x.n_cols(); ++j)
    for (std::size_t r = 0; r < x.n_rows(); ++r)
      if (is_missing(x.column(j)[r])) return true;
  return false;
}

// The three ways through the rows, decided once per call.
enum class Path {
  // every pair has the same rows: rows traced once, each column once, each
  // pair only its co-moment
  shared_online,
  // pairwise-complete rows: each pair carries its own recursion
  pairwise_online,
  // every window recomputed from its rows
  offline
};

}  // namespace

std::atomic<std::uint64_t> moments_nanoseconds{0};

std::size_t windows_per_block(std::size_t n_rows, std::size_t n_cols,
                              std::size_t sink_per_window, std::size_t least) {
  const double p = static_cast<double>(n_cols);
  // The block's matrices and column moments, the sink's share, and the
  // online passes' traces (nine doubles' worth per column and five per
  // window).
  const double per_window = p * p + 2 * p + sink_per_window + 9 * p + 5;
  const double budget = 524288.0;
  double windows = std::max(std::floor(budget / per_window), 2.0);
  if (static_cast<double>(least) > windows)
    windows = std::min(static_cast<double>(least),
                       std::max(std::floor(8 * budget / per_window), windows));
  return static_cast<std::size_t>(
      std::min(windows, static_cast<double>(std::max<std::size_t>(n_rows, 1))));
}

void roll_moments(const Columns& data, const WindowSpec& window,
                  const MomentsJob& job, MomentsSink& sink) {
  const std::size_t n = data.n_rows(), p = data.n_cols();
  if (n == 0) return;
  const bool cross = job.kind == MomentsKind::cross_products;
  const bool complete = cross || window.complete_obs;
  std::vector<unsigned char> any_na =
      complete ? rows_with_missing(data) : std::vector<unsigned char>(n, 0);
  // A row of weight zero leaves every pair, so that the counts min_obs
  // reads are of rows of positive weight.
  const bool weighted_rows = !window.row_weights.empty();
  if (weighted_rows)
    for (std::size_t r = 0; r < n; ++r)
      if (!(window.row_weights[r] > 0)) any_na[r] = 1;
  const MomentsInputs inputs = {
      data,
      static_cast<int>(window.weights.size()),
      static_cast<int>(p),
      window.width,
      window.weights.data(),
      cross || window.center,
      !cross && window.scale,
      window.min_obs,
      any_na.data(),
      window.propagate_na,
      weighted_rows ? window.row_weights.data() : nullptr};

  Path path = Path::offline;
  if (window.recursive())
    path = complete || !any_missing(data) ? Path::shared_online
                                          : Path::pairwise_online;

  // Window i holds at most min(i + 1, width) rows: the windows before
  // `first` have fewer than min_obs (or, for covariances, two) whatever the
  // data. They get NA directly, and their rows only advance the online
  // state, so that the windows after them are computed exactly as before.
  const std::size_t least =
      cross ? window.min_obs : std::max(window.min_obs, 2);
  const std::size_t first =
      least > static_cast<std::size_t>(window.width) ? n
                                                    : std::min(n, least - 1);

  const std::size_t n_block = windows_per_block(n, p, job.sink_per_window,
                                                job.least_windows);
  SharedOnline shared(p, path == Path::shared_online ? n_block : 0);
  std::vector<PairState> states(path == Path::pairwise_online
                                    ? p * (p + 1) / 2
                                    : 0);
  arma::mat means(job.means ? n_block : 0, p, arma::fill::zeros);
  arma::mat variances(job.variances ? n_block : 0, p, arma::fill::zeros);
  arma::vec n_obs(cross ? n_block : 0, arma::fill::zeros);
  // Written by the online passes of covariances; 0 (unknown) elsewhere.
  arma::vec units(n_block, arma::fill::zeros);

  for (std::size_t r0 = 0; r0 < first; r0 += n_block) {
    const std::size_t r1 = std::min(first, r0 + n_block);
    arma::cube matrices = sink.matrices(r0, r1);
    const std::size_t slice = p * p;
    parallel_for(r1 - r0, [&](std::size_t b, std::size_t e) {
      std::fill(matrices.memptr() + b * slice, matrices.memptr() + e * slice,
                NA_REAL);
    });
    means.fill(NA_REAL);
    variances.fill(NA_REAL);
    n_obs.zeros();
    const MomentsBlock block = {r0, r1, matrices, means, variances, n_obs,
                                units};
    sink.consume(block);
    Progress::poll();
  }
  if (path != Path::offline && first < n) {
    const MomentsOutputs out = {{nullptr, p}, nullptr, nullptr, 0, nullptr};
    for (std::size_t r0 = 0; r0 < first; r0 += n_block) {
      RowBlock rows = {r0, std::min(first, r0 + n_block), &states};
      rows.write = false;
      if (path == Path::shared_online) {
        shared_online_block(inputs, out, rows, cross, shared);
      } else {
        OnlineCovariances worker(inputs, out, rows);
        parallel_for(states.size(),
                     [&](std::size_t b, std::size_t e) { worker(b, e); });
      }
    }
  }

  // The windows the sink reads, when not all, marked per row of a block.
  const WindowSelection* selected =
      job.selection && !job.selection->every ? job.selection : nullptr;
  std::vector<unsigned char> wanted_rows(selected ? n_block : 0);

  // The moments of windows [r0, r1) into the sink's matrices for them.
  auto compute = [&](std::size_t r0, std::size_t r1,
                     std::unique_ptr<arma::cube>& held) {
    const auto started = std::chrono::steady_clock::now();
    held.reset(new arma::cube(sink.matrices(r0, r1)));
    arma::cube& matrices = *held;
    touch_pages(matrices.memptr(), matrices.n_elem);
    const std::size_t m = r1 - r0;
    const MomentsOutputs out = {{matrices.memptr(), p},
                                job.means ? means.memptr() : nullptr,
                                job.variances ? variances.memptr() : nullptr,
                                n_block,
                                cross ? n_obs.memptr() : nullptr,
                                path != Path::offline && !cross
                                    ? units.memptr()
                                    : nullptr};
    const unsigned char* wanted = nullptr;
    if (selected) {
      std::fill(wanted_rows.begin(), wanted_rows.begin() + m, 0);
      for (std::size_t s = selected->position(r0);
           s < selected->rows.size() && selected->rows[s] < r1; ++s)
        wanted_rows[selected->rows[s] - r0] = 1;
      wanted = wanted_rows.data();
    }
    switch (path) {
      case Path::shared_online: {
        RowBlock rows = {r0, r1, nullptr};
        rows.wanted = wanted;
        shared_online_block(inputs, out, rows, cross, shared);
        break;
      }
      case Path::pairwise_online: {
        RowBlock rows = {r0, r1, &states};
        rows.wanted = wanted;
        OnlineCovariances worker(inputs, out, rows);
        parallel_for(states.size(),
                     [&](std::size_t b, std::size_t e) { worker(b, e); });
        mirror_block(out.matrices, m, wanted);
        break;
      }
      case Path::offline: {
        // Each run of wanted windows by itself, written at its own slices
        // and rows of the block.
        for (std::size_t k0 = 0; k0 < m;) {
          if (wanted && !wanted[k0]) {
            ++k0;
            continue;
          }
          std::size_t k1 = k0 + 1;
          while (k1 < m && (!wanted || wanted[k1])) ++k1;
          const MomentsOutputs part = {
              {matrices.memptr() + k0 * p * p, p},
              out.means ? out.means + k0 : nullptr,
              out.variances ? out.variances + k0 : nullptr, n_block,
              out.n_obs ? out.n_obs + k0 : nullptr};
          const RowBlock rows = {r0 + k0, r0 + k1, nullptr};
          const std::size_t n_index = (k1 - k0) * p * (p + 1) / 2;
          if (cross) {
            OfflineCrossProducts worker(inputs, part, rows);
            parallel_for(n_index,
                         [&](std::size_t b, std::size_t e) { worker(b, e); });
          } else {
            OfflineCovariances worker(inputs, part, rows);
            parallel_for(n_index,
                         [&](std::size_t b, std::size_t e) { worker(b, e); });
          }
          k0 = k1;
        }
        break;
      }
    }
    moments_nanoseconds += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - started)
            .count());
  };

  // Each block's sink work may overlap the moments of the block after it.
  std::unique_ptr<arma::cube> current, next;
  if (first < n) compute(first, std::min(n, first + n_block), current);
  for (std::size_t r0 = first; r0 < n; r0 += n_block) {
    const std::size_t r1 = std::min(n, r0 + n_block);
    const MomentsBlock block = {r0, r1, *current, means, variances, n_obs,
                                units};
    if (r1 < n)
      sink.consume_ahead(block, [&] {
        compute(r1, std::min(n, r1 + n_block), next);
      });
    else
      sink.consume(block);
    Progress::poll();
    current.swap(next);
  }
  if (job.progress) job.progress->flush();
}

}  // namespace quintarel
