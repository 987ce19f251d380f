// The one layer that reads the routines' arguments: each routine's settings
// arrive as one named list (built by R's routine_settings()), taken by name,
// each once; each is decoded in argument order (so the first unreadable one
// is the one reported), then the values are checked in the order users see
// their messages, and the window settings are built once. Everything below
// this layer takes valid values. Messages name the argument in single quotes
// and say what is expected.
#ifndef QUINTAREL_MOMENTS_CHECKS_H
#define QUINTAREL_MOMENTS_CHECKS_H

#include "host/rcpp.h"
#include "moments/window.h"

namespace quintarel {

// A data argument as a column-major matrix of doubles: R's own memory when it
// is already double, else one coerced copy, kept alive by `values`. A vector
// is one column.
struct DataArg {
  SEXP given = R_NilValue;  // the argument as given, for its labels
  Rcpp::NumericVector values;
  std::size_t n_rows = 0, n_cols = 0;
  bool is_matrix = false;
  Columns columns() const {
    return Columns(values.begin(), n_rows, n_cols);
  }
};

// How a call labels its rows, decided by the R wrapper, which knows the
// time classes: `source` is the object whose time attributes the results
// carry (R_NilValue: none). With `checks_only` the call checks the whole
// input as it would to compute it and returns a result of no windows that
// carries its column labels only: the labels and the checks of a series
// computed in pieces.
struct TimeLabels {
  SEXP source = R_NilValue;
  bool checks_only = false;
  // Labels of the result's windows (a character vector, one per computed
  // window, or R_NilValue): `rows` for its matrices, `windows` for its
  // arrays. Set where the results are made, in place.
  SEXP rows = R_NilValue, windows = R_NilValue;
};

// What the checks found the weights to be, over the elements that reach a
// window: the result reports it, so that R never classifies them again.
struct WeightsKind {
  enum Kind { equal, exponential, other } kind = equal;
  double decay = 1;  // exponential: ratio of each weight to the next newer one
};

// The arguments of the rolling eigen analysis, checked.
struct EigenCall {
  DataArg x;
  WindowSpec window;
  WeightsKind weights;
  bool order;   // follow the window before
  // Reference loadings to follow instead, when `order` is a matrix: unit
  // columns of one element per column of x, column-major; empty otherwise.
  std::vector<double> reference;
  std::size_t reference_cols = 0;
  int threads;  // 0: the default
  int n_comps;  // 0 (NULL): every component; else 1 .. columns of x
  // The windows to compute, from `step` (every step-th counted back from the
  // last) or `at` (rows, from 1; the R wrapper has matched times to rows);
  // none with checks_only.
  WindowSelection selection;
  TimeLabels time;
  SEXP progress;  // the reporter: an R function of one number, or NULL
};

// `settings` is the named list of R's routine_settings("eigen", ...).
EigenCall check_eigen_call(SEXP settings);

// The arguments of the rolling covariance matrices, checked.
struct CovCall {
  DataArg x;
  WindowSpec window;
  WeightsKind weights;
  int threads;  // 0: the default
  WindowSelection selection;  // as for EigenCall
  TimeLabels time;
  SEXP progress;  // the reporter: an R function of one number, or NULL
};

// `settings` is the named list of R's routine_settings("cov", ...).
CovCall check_cov_call(SEXP settings);

// With n_comps, the windows whose pairs come from their n_cols x n_cols
// matrices (not from the Gram matrix of a wide window, which the eigen
// stage decides) need those matrices addressable: refused as the full
// result's slices are, naming 'x', before they are allocated. R's thread.
void check_window_matrices(std::size_t n_cols);

// The arguments of the rolling regression, checked.
struct PcrCall {
  DataArg x, y;
  WindowSpec window;
  WeightsKind weights;
  int n_comps;  // 1 .. columns of x
  bool intercept;
  int threads;  // 0: the default
  WindowSelection selection;  // as for EigenCall
  TimeLabels time;
  SEXP progress;  // the reporter: an R function of one number, or NULL
};

// `settings` is the named list of R's routine_settings("pcr", ...).
PcrCall check_pcr_call(SEXP settings);

// A piece of an ordered result and the vectors of the window before it, for
// the ordering to carry on across the cut: `values` a matrix of n_windows x
// m, `vectors` an array of n x m x n_windows and `start` n x m numbers, all
// doubles.
struct CarryCall {
  std::size_t n = 0, m = 0, n_windows = 0;
};

CarryCall check_carry_call(SEXP values, SEXP vectors, SEXP start);

// What a call decided about its weights and its updates, as the R list
// list(weights = list(kind, decay, half_life), online) that the R wrappers
// keep with the result's settings.
Rcpp::List decisions(const WeightsKind& weights, const WindowSpec& window);

}  // namespace quintarel

#endif
