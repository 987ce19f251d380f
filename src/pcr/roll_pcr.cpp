#include <RcppArmadillo.h>
#include "pcr/roll_pcr.h"
#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include "eigen/blocks.h"
#include "host/memory.h"
#include "host/pages.h"
#include "host/parallel.h"
#include "host/progress.h"
#include "host/recycle.h"
#include "host/unwind.h"
#include "host/schedule.h"
#include "moments/driver.h"
#include "moments/moments.h"
#include "pcr/weight_sums.h"

namespace quintarel {

const PcrField pcr_fields[] = {
    {"coefficients", nullptr, &PcrResult::coefficients,
     &PcrOutput::coefficients},
    {"r.squared", "R-squared", &PcrResult::r_squared, &PcrOutput::r_squared},
    {"std.error", nullptr, &PcrResult::std_error, &PcrOutput::std_error},
    {"t.value", nullptr, &PcrResult::t_value, &PcrOutput::t_value},
    {"sigma", "sigma", &PcrResult::sigma, &PcrOutput::sigma},
    {"rss", "rss", &PcrResult::rss, &PcrOutput::rss},
    {"nobs", "nobs", &PcrResult::nobs, &PcrOutput::nobs},
    {"n_eff", "n_eff", &PcrResult::n_eff, &PcrOutput::n_eff},
    {"df.residual", "df.residual", &PcrResult::df_residual,
     &PcrOutput::df_residual},
    {"adj.r.squared", "adj.r.squared", &PcrResult::adj_r_squared,
     &PcrOutput::adj_r_squared},
    {"fstatistic", "fstatistic", &PcrResult::fstatistic,
     &PcrOutput::fstatistic},
};
const std::size_t pcr_field_count = sizeof(pcr_fields) / sizeof(pcr_fields[0]);

namespace {

// Takes each block of windows of one pass (the x columns, then its
// responses) through the decomposition and the regressions, then drops its
// cross-products: holding them for every window would take (p + m)^2
// doubles per row, far more than the data and the results.
//
// The decompositions run in blocks of windows (full_block_length) aligned to
// absolute window numbers, which the moments blocks need not match: each
// decomposition block keeps its chain from one moments block to the next,
// so its windows are derived from one another as in one uninterrupted run.
//
// The next block's moments may run beside a block's segments
// (AheadSchedule), into the other of two buffers: at large orders a moments
// block holds a few windows of one decomposition block, whose chain is
// sequential.
class RegressionStage : public MomentsSink {
 public:
  //
  // With a selection, the computed windows of a block are moved to the front
  // of its buffers and regressed as consecutive windows of their own
  // decomposition blocks (outputs hold one row per computed window): their
  // chains may warm-start from the previous computed window, never update.
  RegressionStage(std::size_t n_block, std::size_t p_x,
                  const PcrSettings& settings,
                  std::vector<PcrOutput> outputs, std::size_t n_rows,
                  const WindowSpec& window, const WindowSelection& selection,
                  WindowWeightSums weights, std::size_t chain_length)
      : p_x(p_x),
        q(p_x + outputs.size()),
        settings(settings),
        outputs(std::move(outputs)),
        n_rows(n_rows),
        n_out(selection.count(n_rows)),
        selection(selection),
        weights(std::move(weights)),
        buffers{take_recycled(Recycled::regression_products_a),
                take_recycled(Recycled::regression_products_b)},
        weight_sums(n_block),
        coming_sums(n_block),
        summed_r0(n_rows),
        // Online cross-products of neighbouring windows differ by the decay
        // and a change of rank two, centred or not (the chain checks it);
        // correlation matrices do not, as each window has its own scaling.
        chains(static_cast<int>(p_x), settings.n_comps,
               window.recursive() && !settings.scale && selection.every,
               decay_of(window.weights), chain_length) {}

  // Called once per moments block, in order: consecutive blocks get the two
  // buffers in turn, so a block's cross-products stay intact while the next
  // one's are written.
  arma::cube matrices(std::size_t r0, std::size_t r1) {
    coming_r0 = r0;
    coming_r1 = r1;
    std::vector<double>& buffer = buffers[turn];
    turn ^= 1;
    const std::size_t need = q * q * (r1 - r0);
    if (buffer.size() < need) resize_or_report(buffer, need);
    return arma::cube(buffer.data(), q, q, r1 - r0, false, true);
  }

  ~RegressionStage() {
    give_back(Recycled::regression_products_a, std::move(buffers[0]));
    give_back(Recycled::regression_products_b, std::move(buffers[1]));
  }

  void consume(const MomentsBlock& block) {
    regress(block, block.means, block.n_obs, nullptr);
  }

  void consume_ahead(const MomentsBlock& block,
                     const StageParts& ahead) {
    // `ahead` rewrites the driver's means and counts: the regressions read
    // copies.
    const arma::mat means = block.means;
    const arma::vec n_obs = block.n_obs;
    // The next block's weight sums, which run on from this block's, go
    // with its first moments part, off R's thread: with few columns they
    // are a few per cent of the call, and R's thread would compute them
    // alone between the stages.
    const std::size_t r0 = coming_r0, r1 = coming_r1;
    StageParts both;
    both.count = ahead.count;
    both.run = [&, r0, r1](std::size_t k) {
      if (k == 0) weights.block(r0, r1, coming_sums.data());
      ahead.run(k);
    };
    regress(block, means, n_obs, &both);
    summed_r0 = ahead.count > 0 ? r0 : n_rows;
  }

 private:
  // The block's decompositions and regressions, with the next block's
  // moments (`ahead`, or none) beside or after them; its chains are opened
  // and closed on R's thread.
  void regress(const MomentsBlock& block, const arma::mat& means,
               const arma::vec& n_obs, const StageParts* ahead) {
    if (summed_r0 == block.r0) {
      weight_sums.swap(coming_sums);
      summed_r0 = n_rows;
    } else {
      weights.block(block.r0, block.r1, weight_sums.data());
    }
    const std::size_t s0 = selection.position(block.r0);
    const std::size_t s1 = selection.position(block.r1);
    arma::mat kept_means;
    arma::vec kept_n_obs;
    if (!selection.every) {
      // Forward: the window at position s lies at or after slice s - s0.
      kept_means.set_size(s1 - s0, means.n_cols);
      kept_n_obs.set_size(s1 - s0);
      for (std::size_t s = s0; s < s1; ++s) {
        const std::size_t k = selection.rows[s] - block.r0, j = s - s0;
        if (k != j) block.matrices.slice(j) = block.matrices.slice(k);
        kept_means.row(j) = means.row(k);
        kept_n_obs(j) = n_obs(k);
        weight_sums[j] = weight_sums[k];
      }
    }
    PcrWindows regression(block.matrices, p_x, settings, s0,
                          selection.every ? n_obs : kept_n_obs,
                          selection.every ? means : kept_means, weight_sums,
                          outputs, n_out);
    // Each segment is one block's run of windows, so a chain is never used
    // by two threads.
    const std::vector<PcrSegment> segments =
        chains.open(s0, s1, block.r1 == n_rows);
    const auto segment = [&](std::size_t k) {
      regression.run(segments[k].i0 - s0, segments[k].i1 - s0,
                     chains.chain(segments[k]));
      chains.finish(segments[k]);
    };
    schedule.run(segments.size(), thread_count(), segment, ahead);
    chains.close(s1, block.r1 == n_rows);
    Progress::count(s1 - s0);
  }

  const std::size_t p_x, q;
  const PcrSettings settings;
  const std::vector<PcrOutput> outputs;  // one per response of the pass
  const std::size_t n_rows, n_out;  // n_out: computed windows
  const WindowSelection& selection;
  WindowWeightSums weights;
  // The cross-products of the current block and of the next, taken from
  // the last call and handed on to the next (host/recycle.h).
  std::vector<double> buffers[2];
  int turn = 0;                     // the buffer matrices() hands out next
  std::vector<WindowWeightSums::Sums> weight_sums;  // of the block's windows
  // The next block's, computed beside this one's regressions, for windows
  // from summed_r0 on (n_rows: none); and the rows of the block whose
  // matrices() were handed out last, the next to come.
  std::vector<WindowWeightSums::Sums> coming_sums;
  std::size_t summed_r0, coming_r0 = 0, coming_r1 = 0;
  PcrChains chains;                 // open decomposition blocks
  AheadSchedule schedule;  // regressions and next moments: after or beside
};

// The rows where a column is missing or infinite: responses that agree on
// them have the same usable rows in every window.
std::vector<std::size_t> unusable_rows(const double* y, std::size_t n) {
  std::vector<std::size_t> out;
  for (std::size_t r = 0; r < n; ++r)
    if (!std::isfinite(y[r])) out.push_back(r);
  return out;
}

}  // namespace

std::vector<PcrResult> roll_pcr(const Columns& x, const Columns& y,
                                const WindowSpec& window,
                                const WindowSelection& selection,
                                const PcrSettings& settings,
                                Progress* progress) {
  const std::size_t n = x.n_rows(), p_x = x.n_cols(), m = y.n_cols();
  const std::size_t n_coef = p_x + (settings.intercept ? 1 : 0);
  const std::size_t n_out = selection.count(n);
  std::vector<PcrResult> results(m);
  for (PcrResult& r : results)
    for (std::size_t f = 0; f < pcr_field_count; ++f) {
      Rcpp::NumericMatrix& out = r.*pcr_fields[f].result;
      out = alloc_matrix(n_out, pcr_fields[f].label ? 1 : n_coef);
      // Every window writes a row of each, into fresh pages whose first
      // touch faults: at small orders the faults weigh like the fits.
      advise_huge_pages(out.begin(), sizeof(double) * out.size());
    }
  // Nothing is allocated without rows: a wide input without rows must not
  // get n_cols^2 buffers.
  if (n == 0) return results;

  std::vector<std::vector<std::size_t>> patterns(m);
  for (std::size_t r = 0; r < m; ++r) patterns[r] = unusable_rows(y.column(r), n);
  // A pass also forms the products of its responses with each other,
  // which no fit reads: at most max(p, 16) responses a pass keep that waste
  // within a few times the explanatory block's own pairs, while every
  // response of a pass still shares one decomposition per window. A slice
  // must also stay within 32-bit element counts (the checks allow x up to
  // 65534 columns).
  const std::size_t per_pass =
      std::min(std::max<std::size_t>(p_x, 16), 65535 - p_x);
  std::vector<unsigned char> done(m, 0);
  for (std::size_t first = 0; first < m; ++first) {
    if (done[first]) continue;
    // The explanatory columns, then the responses that share the first
    // one's pattern, read where they lie.
    Columns data = x;
    std::vector<PcrOutput> outputs;
    for (std::size_t r = first; r < m && outputs.size() < per_pass; ++r) {
      if (done[r] || patterns[r] != patterns[first]) continue;
      done[r] = 1;
      data.add(y.column(r));
      PcrOutput out;
      for (std::size_t f = 0; f < pcr_field_count; ++f)
        out.*pcr_fields[f].output = (results[r].*pcr_fields[f].result).begin();
      outputs.push_back(out);
    }
    const std::size_t q = data.n_cols();
    // Besides its matrix, a window of a block keeps only its weight sum; but
    // each open decomposition block keeps a chain of several p^2 doubles, and
    // counting p^2 of them per window keeps the block and those chains
    // together near the block budget: wide blocks shrink to a few windows,
    // which touch one or two decomposition blocks.
    const std::size_t per_window = 1 + p_x * p_x;
    // A block should hold a few chains per thread: its chains and the next
    // block's moments segments are the parts of one stage, and a thread
    // that ends its last part waits for the slowest, which with one chain
    // per thread and parts of uneven length is a fair share of the block.
    const std::size_t chain = full_block_length(
        n_out, static_cast<int>(p_x),
        window.recursive() && !settings.scale && selection.every);
    const std::size_t least =
        4 * chain * static_cast<std::size_t>(std::max(thread_count(), 1));
    const std::size_t n_block = windows_per_block(n, q, per_window, least);
    RegressionStage stage(n_block, p_x, settings, std::move(outputs), n,
                          window, selection,
                          WindowWeightSums(window, complete_rows(data)),
                          chain);
    MomentsJob job = {MomentsKind::cross_products, true, false, per_window};
    job.least_windows = least;
    job.progress = progress;
    job.selection = &selection;
    roll_moments(data, window, job, stage);
  }
  return results;
}

}  // namespace quintarel
