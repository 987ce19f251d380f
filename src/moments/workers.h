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

// Output of the covariance workers.
struct CovOutputs {
  arma::cube& cov_cube;  // one slice per window of the run
};

// Outputs of the cross-product workers, one row or slice per window of the
// run. With any_na taken over all columns, as the regression does, every pair
// of a window has the same observations, so n_obs and sum_w (taken from the
// last column's diagonal) describe the whole window and a slice is its
// weighted scatter matrix.
struct CrossProdOutputs {
  arma::vec& n_obs;        // usable observations of the last column
  arma::vec& sum_w;        // their total weight
  arma::mat& mean;         // weighted means, one column per data column
  arma::cube& cross_prod;  // undivided co-moments, NA below min_obs
};

// A moments worker writing `Outputs`. Each output element is written by
// exactly one index, so no lock is needed.
template <typename Outputs>
class MomentsStage : public MomentsWorker, public Outputs {
 public:
  MomentsStage(const MomentsInputs& inputs, const Outputs& outputs,
               const RowBlock& rows)
      : MomentsWorker(inputs, rows), Outputs(outputs) {}
};

class RollCovOfflineMatXX : public MomentsStage<CovOutputs> {
 public:
  using MomentsStage<CovOutputs>::MomentsStage;
  void operator()(std::size_t begin, std::size_t end);
};

// Index f owns one column pair through every row. A pair's rows must be
// walked in order, but pairs are independent and cost the same, so one index
// per pair (rather than per column, whose pair counts grow with the column
// number) keeps both threads busy even with a handful of columns.
class RollCovOnlineMatXX : public MomentsStage<CovOutputs> {
 public:
  using MomentsStage<CovOutputs>::MomentsStage;
  void operator()(std::size_t begin, std::size_t end);

 protected:
  // One row of the recursion of a pair's state (counted already).
  void step(RunningSums& q, PairState& s, std::size_t r) const;
  // The pair's covariance or correlation after row r.
  double result(const PairState& s, std::size_t r, std::size_t a,
                std::size_t b) const;
};

// When every pair of a row block has the same usable rows (complete rows
// only, or no missing value at all), the counts, weight sums, means and
// second moments of a column are the same in every pair it belongs to: they
// are computed once per column, and each pair only carries its co-moment.
// The arithmetic is that of the pairwise recursion, step for step, so the
// values are bit for bit those of RollCovOnlineMatXX.

// A column's running means and second moments after each row of a block.
struct ColumnTrace {
  std::vector<ldouble> m, p;         // mean after the row, and before it
  std::vector<double> v_first;       // second moment, as the first column
  std::vector<double> v_second;      // second moment, as the second column
  explicit ColumnTrace(std::size_t n = 0)
      : m(n), p(n), v_first(n), v_second(n) {}
};

// What all pairs of a row share.
struct RowTrace {
  std::vector<int> n;                // usable observations in the window
  std::vector<ldouble> denominator;  // of the covariance
  explicit RowTrace(std::size_t n = 0) : n(n), denominator(n) {}
};

// Index a: column a, its diagonal element and its trace. rows.states holds
// one state per column.
class RollColumnsOnlineMatXX : public RollCovOnlineMatXX {
 public:
  std::vector<ColumnTrace>& traces;
  RowTrace& shared;

  RollColumnsOnlineMatXX(const MomentsInputs& inputs, const CovOutputs& out,
                         const RowBlock& rows,
                         std::vector<ColumnTrace>& traces, RowTrace& shared)
      : RollCovOnlineMatXX(inputs, out, rows), traces(traces),
        shared(shared) {}
  void operator()(std::size_t begin, std::size_t end);
};

// Index g: the g-th pair (a, b), b < a, of the strictly upper triangle.
// Writes covariances, or with `undivided` the regression's co-moments.
class RollCoMomentsOnlineMatXX : public MomentsStage<CovOutputs> {
 public:
  const std::vector<ColumnTrace>& traces;
  const RowTrace& shared;
  std::vector<ldouble>& comoments;  // running co-moment of each pair
  const bool undivided;

  RollCoMomentsOnlineMatXX(const MomentsInputs& inputs, const CovOutputs& out,
                           const RowBlock& rows,
                           const std::vector<ColumnTrace>& traces,
                           const RowTrace& shared,
                           std::vector<ldouble>& comoments, bool undivided)
      : MomentsStage<CovOutputs>(inputs, out, rows), traces(traces),
        shared(shared), comoments(comoments), undivided(undivided) {}
  void operator()(std::size_t begin, std::size_t end);
};

class RollCrossProdOfflineMatXX : public MomentsStage<CrossProdOutputs> {
 public:
  using MomentsStage<CrossProdOutputs>::MomentsStage;
  void operator()(std::size_t begin, std::size_t end);
};

// The online cross-products of the regression, where every pair of a row has
// the same rows (rows missing in any column are excluded from all): index a
// walks column a, writes its diagonal outputs (means, counts, weight sums,
// its own co-moment) and its trace; RollCoMomentsOnlineMatXX then carries the
// co-moment of each pair. rows.states holds one state per column.
class RollCrossProdOnlineMatXX : public MomentsStage<CrossProdOutputs> {
 public:
  std::vector<ColumnTrace>& traces;
  RowTrace& shared;

  RollCrossProdOnlineMatXX(const MomentsInputs& inputs,
                           const CrossProdOutputs& out, const RowBlock& rows,
                           std::vector<ColumnTrace>& traces, RowTrace& shared)
      : MomentsStage<CrossProdOutputs>(inputs, out, rows), traces(traces),
        shared(shared) {}
  void operator()(std::size_t begin, std::size_t end);

 private:
  // One row of the recursion of a column's state (counted already).
  void step(RunningSums& q, PairState& s, std::size_t r) const;
  // Writes the column's outputs of row r.
  void record(const PairState& s, std::size_t r, std::size_t a);
};

}  // namespace quintarel

#endif
