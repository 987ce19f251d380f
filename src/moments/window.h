// What every stage knows of a call: the observations, read where R holds
// them, and the window settings, checked once and passed down as one value.
#ifndef QUINTAREL_MOMENTS_WINDOW_H
#define QUINTAREL_MOMENTS_WINDOW_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quintarel {

// The observations, read in place through a table of column starts: the
// regression's explanatory columns and its responses live in different R
// objects, and reading them side by side spares a joined copy of the data.
class Columns {
 public:
  Columns() {}
  // The columns of one column-major n_rows x n_cols matrix.
  Columns(const double* data, std::size_t n_rows, std::size_t n_cols)
      : n_rows_(n_rows) {
    for (std::size_t j = 0; j < n_cols; ++j) add(data + j * n_rows);
  }
  void add(const double* column) { starts_.push_back(column); }
  double operator()(std::size_t r, std::size_t j) const {
    return starts_[j][r];
  }
  const double* column(std::size_t j) const { return starts_[j]; }
  std::size_t n_rows() const { return n_rows_; }
  std::size_t n_cols() const { return starts_.size(); }

 private:
  std::size_t n_rows_ = 0;
  std::vector<const double*> starts_;
};

// The window settings of a call, valid by construction: built only by the
// checks, after every argument has passed.
struct WindowSpec {
  int width;          // rows in a window, at least 1
  // Weight of each observation by age, the last element for the newest row;
  // at least min(rows, width) elements, finite and not negative, rescaled by
  // a power of two so that the largest is in [0.5, 1): weighted moments do
  // not depend on the scale of the weights, and this keeps their squares and
  // sums far from overflow and underflow without changing a single bit of
  // their ratios.
  std::vector<double> weights;
  // The factor the given weights were divided by (a power of two): sums of
  // weighted squares in the units of the given weights, as a residual sum
  // of squares is reported, are the internal ones times this.
  double weight_unit = 1;
  // One weight per row, multiplying its weight by age, finite and not
  // negative, rescaled by a power of two like `weights` (the factor is part
  // of weight_unit); empty: every row 1. A row of weight zero is in no
  // window.
  std::vector<double> row_weights;
  int min_obs;        // least number of usable observations, at least 1
  bool center;        // centre on the window's weighted means
  bool scale;         // correlations instead of covariances
  bool complete_obs;  // a row missing in any column is left out of all pairs
  bool propagate_na;  // a row's own missing value becomes its result
  // The recursive updates may run: asked for, weights equal or exponential,
  // and no infinite value in the data (running sums cannot forget one).
  bool online;

  // The moments are updated from window to window: a one-row window has no
  // recursion to speak of and is recomputed.
  bool recursive() const { return online && width >= 2; }
};

// The windows a call computes: every window, or those ending at `rows`
// (increasing, each below the data's rows). The moments run over every row
// either way, so a selected window's numbers are those of a full call; only
// the decompositions and regressions of the other windows are left out.
// Results hold one row (or slice) per computed window, in order.
struct WindowSelection {
  bool every = true;
  std::vector<std::size_t> rows;

  std::size_t count(std::size_t n_rows) const {
    return every ? n_rows : rows.size();
  }
  // The position in the result of the first computed window ending at row
  // r or after it.
  std::size_t position(std::size_t r) const {
    if (every) return r;
    return static_cast<std::size_t>(
        std::lower_bound(rows.begin(), rows.end(), r) - rows.begin());
  }
};

}  // namespace quintarel

#endif
