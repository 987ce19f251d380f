// The moments workers: covariances (for the eigen analysis) and centred
// cross-products (for the regression), each recomputed per window (offline,
// one parallel index per window and column pair) or updated from window to
// window (online, valid for equal or exponentially decaying weights: one
// index per column pair, or, when every pair has the same rows, a pass over
// the columns followed by a pass over the pairs' co-moments).
#ifndef QUINTAREL_MOMENTS_WORKERS_H
#define QUINTAREL_MOMENTS_WORKERS_H

#include "moments/moments.h"

namespace quintarel {

// Where a moments worker writes, one slice or row per window of its block.
// Each element is written by exactly one index, so no lock is needed.
struct MomentsOutputs {
  Slices matrices;  // covariances, or the regression's co-moments
  // Per window and column, from the column's own pair (a, a), or null when
  // not wanted: the weighted mean (0 uncentred), and the column's variance
  // d / denominator (whether or not the matrices are correlations). Both
  // column-major, `block_rows` rows (row k for window k of the block); the
  // online passes write the rows of the windows kept (RowBlock::wanted)
  // only, as they do the matrices.
  double* means;
  double* variances;
  std::size_t block_rows;
  // Usable observations of the last column: in the regression every pair of
  // a window has the same rows, so this counts the window's rows.
  double* n_obs;
  // Per window, the factor its covariances are its co-moments times (that
  // of the pair of the first column with itself), or null when not wanted.
  double* units = nullptr;
};

// A moments worker writing MomentsOutputs.
class MomentsStage : public MomentsWorker, public MomentsOutputs {
 public:
  MomentsStage(const MomentsInputs& inputs, const MomentsOutputs& outputs,
               const RowBlock& rows)
      : MomentsWorker(inputs, rows), MomentsOutputs(outputs) {}
  // Records the mean and variance of column a for window k of the block.
  // per_denominator: as cov_value's, so that a variance is bit for bit the
  // diagonal of its covariance matrix.
  void column_moments(std::size_t k, std::size_t a, ldouble mean, ldouble d,
                      ldouble per_denominator) const {
    if (means) means[k + block_rows * a] = static_cast<double>(mean);
    if (variances)
      variances[k + block_rows * a] =
          std::isinf(per_denominator)
              ? NA_REAL
              : static_cast<double>(d * per_denominator);
  }
};

// Index a: window row_begin + a / n_pairs and pair a % n_pairs, recomputed
// from the window's rows. Writes covariances or correlations.
class OfflineCovariances : public MomentsStage {
 public:
  using MomentsStage::MomentsStage;
  void operator()(std::size_t begin, std::size_t end);
};

// Index f owns one column pair through every row. A pair's rows must be
// walked in order, but pairs are independent and cost the same, so one index
// per pair (rather than per column, whose pair counts grow with the column
// number) keeps both threads busy even with a handful of columns.
class OnlineCovariances : public MomentsStage {
 public:
  using MomentsStage::MomentsStage;
  void operator()(std::size_t begin, std::size_t end);

 protected:
  // One row of the recursion of a pair's state (weights advanced already).
  void step(RunningSums& q, PairState& s) const;
  // Recomputes the pair's sums from the window of row r at the fixed rows
  // and wherever either column's guard cannot vouch for them; true if it
  // did.
  bool guard(RunningSums& q, PairState& s, std::size_t r, std::size_t a,
             std::size_t b) const;
  // The pair's covariance or correlation after row r.
  double result(const PairState& s, std::size_t r, std::size_t a,
                std::size_t b) const;
};

// When every pair of a row block has the same usable rows (complete rows
// only, or no missing value at all), the counts and weight sums are the same
// for every pair, and the sums, means and second moments of a column are the
// same in every pair it belongs to: the rows are traced once, each column
// once, and each pair only carries its co-moment. The arithmetic is that of
// the pairwise recursion, step for step, so the values are bit for bit those
// of OnlineCovariances. Each pass keeps its running state in locals through
// a tight loop over the rows: the long double state then stays in registers
// instead of going through memory at every row, which is most of the cost of
// the recursion. These passes need width >= 2; a one-row window has no
// recursion to speak of and takes the pairwise or offline workers.

// What all columns and pairs share after each row of a block. A row is usable
// in every pair or in none (any_na says which).
struct RowTrace {
  std::vector<unsigned char> inc;        // the row enters the window
  std::vector<unsigned char> out;        // the row width rows back leaves it
  std::vector<int> n;                    // usable observations in the window
  std::vector<ldouble> s_w;              // their total weight
  std::vector<ldouble> per_denominator;  // cov_per_denominator
  // The row is one of scheduled_rebase's, or ends a multiple of width rows
  // (where the columns move their references): decided once per row rather
  // than by two integer divisions per row and column.
  std::vector<unsigned char> scheduled, anchor;
  explicit RowTrace(std::size_t n = 0)
      : inc(n), out(n), n(n), s_w(n), per_denominator(n), scheduled(n),
        anchor(n) {}
};

// The running count and weight sums behind a RowTrace, carried from block to
// block.
struct RowState {
  int n = 0;
  WeightSums w;
};

// Fills `trace` for the rows of w.rows from `state`, serially (the work is
// one step per row, shared by all columns and pairs).
void trace_rows(const MomentsWorker& w, RowState& state, RowTrace& trace);

// Copies the strict lower triangle of the first `windows` slices (those
// `wanted` marks, when not null) to the upper, bit for bit, each slice on
// one thread: after an online pass, which writes only the lower triangles
// (put_lower).
void mirror_block(const Slices& matrices, std::size_t windows,
                  const unsigned char* wanted = nullptr);

// A column's running state, carried from block to block: its sums and its
// co-moment with itself (the diagonal).
struct ColumnState {
  ColumnRun run;
  ldouble d = 0;
};

// A row of a block after which a column's sums were recomputed from the
// window: every co-moment of a pair with the column is then recomputed
// too, and the column's centre at that row spares the pair one pass.
struct Rebase {
  std::size_t k;    // row of the block
  Centre centre;    // the column's, just recomputed
  bool scheduled;   // at a fixed row, else called for by the guard
};

// A long double split into two doubles whose sum is exactly it. The pair
// pass reads the four factors of a column's terms at every row of every
// pair it belongs to; two doubles load and add back faster than one 80-bit
// value loads (the x87 load of that format is microcoded), and the sum
// being exact, the recursion rounds as it would on the long double itself.
struct SplitValue {
  double hi, lo;
  ldouble value() const { return static_cast<ldouble>(hi) + lo; }
};

// Splits x; false where the two doubles cannot hold it exactly (beyond the
// range of double, near its underflow, not a number).
inline bool split_exactly(ldouble x, SplitValue& s) {
  s.hi = static_cast<double>(x);
  s.lo = static_cast<double>(x - s.hi);
  return s.value() == x;
}

// The factors a row brings to the co-moments of a column's pairs, split: as
// the pair's first column (a, the higher), the entering and leaving
// deviations from the mean after the row times their weights, w_new in_m and
// w_old out_m; as the second (b), the deviations from the mean before it,
// in_p and out_p. The products are those comoment_update forms first, so
// the pair pass multiplies them by the other column's factor and nothing
// rounds differently.
struct FirstFactors {
  SplitValue in, out;
};
struct SecondFactors {
  SplitValue in, out;
};

// The same factors in long double, for a column some of whose factors
// could not be split.
struct ExactFactors {
  ldouble first_in, first_out, second_in, second_out;
};

// A column's factors and spread after each row of a block: all the pair
// pass needs of it. `split` is false when some factor of the block could
// not be split exactly: the pairs of the column then read `exact`, which
// only such a column writes (each of its rows).
struct ColumnTrace {
  std::vector<FirstFactors> first;
  std::vector<SecondFactors> second;
  std::vector<ExactFactors> exact;
  bool split = true;
  std::vector<double> v;  // ColumnRun::spread (scale only)
  std::vector<Rebase> rebased;  // in row order
  explicit ColumnTrace(std::size_t n = 0)
      : first(n), second(n), exact(n), v(n) {}
  ldouble first_in(std::size_t k) const {
    return split ? first[k].in.value() : exact[k].first_in;
  }
  ldouble first_out(std::size_t k) const {
    return split ? first[k].out.value() : exact[k].first_out;
  }
  ldouble second_in(std::size_t k) const {
    return split ? second[k].in.value() : exact[k].second_in;
  }
  ldouble second_out(std::size_t k) const {
    return split ? second[k].out.value() : exact[k].second_out;
  }
};

// The inputs of the column and pair passes besides the data.
struct SharedRows {
  const RowTrace& rows;               // from trace_rows
  std::vector<ColumnTrace>& traces;   // one per column, of this block
  // The regression's form: every row follows the slide rule (its windows
  // are never shorter than width by construction), and the results are
  // undivided co-moments (NA below min_obs) instead of covariances.
  bool undivided;
};

// Index a: column a. Writes the column's trace and its diagonal element.
// rows.states is unused: the column states are `states`.
class OnlineColumnSums : public MomentsStage {
 public:
  const SharedRows shared;
  std::vector<ColumnState>& states;  // one per column

  OnlineColumnSums(const MomentsInputs& inputs, const MomentsOutputs& out,
                   const RowBlock& rows, const SharedRows& shared,
                   std::vector<ColumnState>& states)
      : MomentsStage(inputs, out, rows), shared(shared),
        states(states) {}
  void operator()(std::size_t begin, std::size_t end);
};

// Index g: the pairs (a, b), b < a, in the order of b, then a: pair (a, b)
// is first_pair(b) + a - b - 1. Consecutive indices then share b, whose
// factors the pass reads once per row for several pairs. Reads the column
// traces; writes covariances, or the regression's co-moments.
class OnlineCoMoments : public MomentsStage {
 public:
  const SharedRows shared;
  std::vector<ldouble>& comoments;  // running co-moment of each pair

  OnlineCoMoments(const MomentsInputs& inputs, const MomentsOutputs& out,
                  const RowBlock& rows, const SharedRows& shared,
                  std::vector<ldouble>& comoments)
      : MomentsStage(inputs, out, rows), shared(shared),
        comoments(comoments) {}
  void operator()(std::size_t begin, std::size_t end);

 private:
  // Per row of the block: its RowRule, whether its window is written, no
  // row written, and whether every pair's value is NA (too few rows or
  // effective observations).
  struct PairRows {
    const unsigned char *rules, *writes, *none, *na;
  };
  // Recomputations of co-moments, added to guard_counts once per range.
  struct PairCounts {
    std::uint64_t scheduled = 0, called = 0;
  };
  // Pairs g .. g + L - 1, which are (a0 + i, b), through the block's rows.
  template <int L>
  void pairs(std::size_t g, std::size_t b, std::size_t a0, const PairRows& pr,
             PairCounts& counts);
};

// The shared passes' state carried from block to block (rows, columns and
// pairs) and the traces of the current block. Nothing is allocated without
// rows: a wide input without rows must not get n_cols^2 states.
struct SharedOnline {
  RowState row_state;
  RowTrace row_trace;
  std::vector<ColumnState> columns;
  std::vector<ColumnTrace> traces;
  std::vector<ldouble> comoments;
  SharedOnline(std::size_t n_cols, std::size_t block_rows);
};

// The shared passes over the rows of `rows` (its states unused), into `out`
// (one slice per row of the block, unless the rows only advance the state):
// the row trace on the calling thread, then the column pass and the pair
// pass on the threads. A column's walk costs a few pairs' (its mean and
// spread besides the co-moment), so with a handful of columns the column
// pass is most of the work. `undivided` as in SharedRows.
void shared_online_block(const MomentsInputs& inputs,
                         const MomentsOutputs& out, const RowBlock& rows,
                         bool undivided, SharedOnline& state);

// As OfflineCovariances, for the regression: centred, undivided co-moments
// of complete rows.
class OfflineCrossProducts : public MomentsStage {
 public:
  using MomentsStage::MomentsStage;
  void operator()(std::size_t begin, std::size_t end);
};

}  // namespace quintarel

#endif
