#include <RcppArmadillo.h>
#include "moments/driver.h"
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>
#include "host/pages.h"
#include "host/parallel.h"
#include "host/progress.h"
#include "moments/direct.h"
#include "moments/segments.h"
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

namespace {

const std::size_t least_segment_rows = 512;

}  // namespace

std::size_t segment_rows(std::size_t width) {
  // A segment's start costs one window's direct computation, about `width`
  // multiply-adds per column pair against a few per row of the recursion,
  // and a part of a stage of its own: segments of two windows, and of a few
  // hundred rows at least, keep both a small share, and a long call is cut
  // into many more segments than a machine has cores.
  return std::max<std::size_t>(2 * std::max<std::size_t>(width, 1),
                               least_segment_rows);
}

std::size_t windows_per_block(std::size_t n_rows, std::size_t n_cols,
                              std::size_t sink_per_window, std::size_t least,
                              bool in_result) {
  const double p = static_cast<double>(n_cols);
  // The block's matrices and column moments, the sink's share, and the
  // online passes' traces (nine doubles' worth per column and five per
  // window).
  const double per_window = p * p + 2 * p + sink_per_window + 9 * p + 5;
  const double budget = 524288.0;
  double windows = std::max(std::floor(budget / per_window), 2.0);
  // A longer block, as the job asks, within 32 MiB of what it adds: where
  // the matrices are the result's own, only the rest.
  const double added = in_result ? per_window - p * p : per_window;
  if (static_cast<double>(least) > windows)
    windows = std::min(static_cast<double>(least),
                       std::max(std::floor(8 * budget / added), windows));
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

  // The windows the sink reads, when not all, marked per row of a block.
  const WindowSelection* selected =
      job.selection && !job.selection->every ? job.selection : nullptr;
  // Where every pair has the same rows, windows recomputed from their rows
  // are computed as one product each (moments/direct.h), and so are windows
  // far apart on the online path: the online sums are then never needed,
  // and no segment state is kept.
  const bool direct =
      first < n &&
      (path == Path::offline ? complete || !any_missing(data)
                             : path == Path::shared_online && selected &&
                                   direct_windows_pay(
                                       n - first,
                                       static_cast<std::size_t>(window.width),
                                       selected->rows.size(), p));
  const bool shared_state = path == Path::shared_online && !direct;

  const std::size_t n_block =
      windows_per_block(n, p, job.sink_per_window, job.least_windows,
                        job.matrices_in_result);
  // Segment j holds rows [j L, (j + 1) L). The windows before `first` lie
  // in segment 0, whose sums start from zero at row 0; every other starts
  // from a direct computation when its first block reaches it.
  const std::size_t seg = segment_rows(static_cast<std::size_t>(window.width));
  const std::size_t n_segments = (n + seg - 1) / seg;
  const std::size_t trace_rows = std::min(seg, n_block);
  std::vector<std::unique_ptr<SharedOnline>> segments(
      shared_state ? n_segments : 0);
  std::vector<unsigned char> started(segments.size(), 0);
  // The states of segments that no block reaches any more, for the
  // segments still to come: a segment's start sets every member a block
  // carries on, and each block rewrites the traces of its rows, so a used
  // state serves as a new one would, without the allocation and clearing
  // of traces some megabytes large at every segment.
  std::vector<std::unique_ptr<SharedOnline>> spare;
  // Segment 0 starts from zero sums; the rows before `first` advance it in
  // the first part that reaches it (warm_up), beside the other segments'
  // starts rather than before them.
  if (!segments.empty()) segments[0].reset(new SharedOnline(p, trace_rows));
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
  // The rows before `first` through the online passes, writing nothing.
  const auto warm_up = [&](std::size_t step, SharedOnline* state) {
    const MomentsOutputs out = {{nullptr, p}, nullptr, nullptr, 0, nullptr};
    for (std::size_t r0 = 0; r0 < first; r0 += step) {
      RowBlock rows = {r0, std::min(first, r0 + step), &states};
      rows.write = false;
      if (state) {
        shared_online_block(inputs, out, rows, cross, *state);
      } else {
        OnlineCovariances worker(inputs, out, rows);
        parallel_for(states.size(),
                     [&](std::size_t b, std::size_t e) { worker(b, e); });
      }
    }
  };
  if (path == Path::pairwise_online && first < n) warm_up(n_block, nullptr);

  std::vector<unsigned char> wanted_rows(selected ? n_block : 0);

  // The block being computed: its matrices, and its parts (the pairwise
  // recursion, whose states run through every row, is one part).
  std::size_t b0 = 0, b1 = 0;
  arma::cube* target = nullptr;
  const unsigned char* wanted = nullptr;
  std::vector<std::size_t> part_rows;  // part k: rows [part_rows[k], [k + 1])
  typedef std::chrono::steady_clock Clock;
  std::vector<Clock::time_point> part_start, part_end;

  // Rows [from, to) of the block being computed, all in one segment (or
  // the whole block, on the pairwise path).
  const auto compute_rows = [&](std::size_t k) {
    const std::size_t from = part_rows[k], to = part_rows[k + 1];
    part_start[k] = Clock::now();
    arma::cube& matrices = *target;
    const std::size_t k0 = from - b0, m = to - from;
    // Windows computed from their rows at a selection write a few slices of
    // the block: faulting in all of them ahead would cost more than it saves.
    if (!(direct && wanted))
      touch_pages(matrices.memptr() + k0 * p * p, m * p * p);
    const MomentsOutputs out = {
        {matrices.memptr() + k0 * p * p, p},
        job.means ? means.memptr() + k0 : nullptr,
        job.variances ? variances.memptr() + k0 : nullptr, n_block,
        cross ? n_obs.memptr() + k0 : nullptr,
        path != Path::offline && !cross ? units.memptr() + k0 : nullptr};
    const unsigned char* want = wanted ? wanted + k0 : nullptr;
    switch (path) {
      case Path::shared_online: {
        if (direct) {
          direct_windows(inputs, out, from, to, want, cross);
          break;
        }
        const std::size_t j = from / seg;
        SharedOnline& state = *segments[j];
        if (!started[j]) {
          if (j == 0)
            warm_up(trace_rows, &state);
          else
            start_shared_online(inputs, from - 1, state);
          started[j] = 1;
        }
        RowBlock rows = {from, to, nullptr};
        rows.wanted = want;
        shared_online_block(inputs, out, rows, cross, state);
        break;
      }
      case Path::pairwise_online: {
        // The pairs' states run through the whole block, restarted where a
        // segment starts, at the rows the shared passes restart at.
        for (std::size_t r = from; r < to;) {
          const std::size_t end = std::min(to, (r / seg + 1) * seg);
          if (r % seg == 0 && r > 0) start_pair_states(inputs, r - 1, states);
          const MomentsOutputs sub = {
              {out.matrices.slice(r - from), p},
              out.means ? out.means + (r - from) : nullptr,
              out.variances ? out.variances + (r - from) : nullptr, n_block,
              out.n_obs ? out.n_obs + (r - from) : nullptr,
              out.units ? out.units + (r - from) : nullptr};
          RowBlock rows = {r, end, &states};
          rows.wanted = want ? want + (r - from) : nullptr;
          OnlineCovariances worker(inputs, sub, rows);
          parallel_for(states.size(),
                       [&](std::size_t b, std::size_t e) { worker(b, e); });
          r = end;
        }
        mirror_block(out.matrices, m, want);
        break;
      }
      case Path::offline: {
        if (direct) {
          direct_windows(inputs, out, from, to, want, cross);
          break;
        }
        // Each run of wanted windows by itself, written at its own slices
        // and rows of the block.
        for (std::size_t i0 = 0; i0 < m;) {
          if (want && !want[i0]) {
            ++i0;
            continue;
          }
          std::size_t i1 = i0 + 1;
          while (i1 < m && (!want || want[i1])) ++i1;
          const MomentsOutputs part = {
              {out.matrices.slice(i0), p},
              out.means ? out.means + i0 : nullptr,
              out.variances ? out.variances + i0 : nullptr, n_block,
              out.n_obs ? out.n_obs + i0 : nullptr};
          const RowBlock rows = {from + i0, from + i1, nullptr};
          const std::size_t n_index = (i1 - i0) * p * (p + 1) / 2;
          if (cross) {
            OfflineCrossProducts worker(inputs, part, rows);
            parallel_for(n_index,
                         [&](std::size_t b, std::size_t e) { worker(b, e); });
          } else {
            OfflineCovariances worker(inputs, part, rows);
            parallel_for(n_index,
                         [&](std::size_t b, std::size_t e) { worker(b, e); });
          }
          i0 = i1;
        }
        break;
      }
    }
    part_end[k] = Clock::now();
  };

  // Sets up the moments of windows [r0, r1) into the sink's matrices for
  // them, on R's thread: their memory, the wanted windows, the states of
  // the segments they reach; the parts then run on any thread.
  const auto prepare = [&](std::size_t r0, std::size_t r1,
                           std::unique_ptr<arma::cube>& held) {
    held.reset(new arma::cube(sink.matrices(r0, r1)));
    target = held.get();
    b0 = r0;
    b1 = r1;
    wanted = nullptr;
    if (selected) {
      std::fill(wanted_rows.begin(), wanted_rows.begin() + (r1 - r0), 0);
      for (std::size_t s = selected->position(r0);
           s < selected->rows.size() && selected->rows[s] < r1; ++s)
        wanted_rows[selected->rows[s] - r0] = 1;
      wanted = wanted_rows.data();
    }
    part_rows.assign(1, r0);
    if (path == Path::pairwise_online) {
      part_rows.push_back(r1);
    } else {
      for (std::size_t r = r0; r < r1;)
        part_rows.push_back(r = std::min(r1, (r / seg + 1) * seg));
    }
    if (shared_state) {
      // The segments wholly before this block are done with.
      for (std::size_t j = 0; j < r0 / seg; ++j)
        if (segments[j]) spare.push_back(std::move(segments[j]));
      for (std::size_t j = r0 / seg; j <= (r1 - 1) / seg; ++j) {
        if (segments[j]) continue;
        if (spare.empty()) {
          segments[j].reset(new SharedOnline(p, trace_rows));
        } else {
          segments[j] = std::move(spare.back());
          spare.pop_back();
        }
      }
    }
    const std::size_t parts = part_rows.size() - 1;
    part_start.assign(parts, Clock::time_point());
    part_end.assign(parts, Clock::time_point());
    StageParts work;
    work.count = parts;
    work.run = compute_rows;
    return work;
  };
  // The wall-clock time of the parts run since prepare.
  const auto record = [&] {
    if (part_start.empty()) return;
    const Clock::time_point t0 =
        *std::min_element(part_start.begin(), part_start.end());
    const Clock::time_point t1 =
        *std::max_element(part_end.begin(), part_end.end());
    moments_nanoseconds += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  };

  // Each block's sink work may overlap the moments of the block after it.
  std::unique_ptr<arma::cube> current, next;
  if (first < n) {
    run_parts(prepare(first, std::min(n, first + n_block), current));
    record();
  }
  for (std::size_t r0 = first; r0 < n; r0 += n_block) {
    const std::size_t r1 = std::min(n, r0 + n_block);
    const MomentsBlock block = {r0, r1, *current, means, variances, n_obs,
                                units};
    if (r1 < n) {
      const StageParts ahead = prepare(r1, std::min(n, r1 + n_block), next);
      sink.consume_ahead(block, ahead);
      record();
    } else {
      sink.consume(block);
    }
    Progress::poll();
    current.swap(next);
  }
  if (job.progress) job.progress->flush();
}

}  // namespace quintarel
