// Argument checks shared by the covariance driver and the regression core,
// and the row scan behind complete_obs.
#ifndef QUINTAREL_MOMENTS_CHECKS_H
#define QUINTAREL_MOMENTS_CHECKS_H

#include <RcppArmadillo.h>
#include "moments/moments.h"

namespace quintarel {

// Largest number of elements an Armadillo object holds with 32-bit counts.
const double max_elements = 4294967295.0;

// Refuses, before anything is allocated, a cube of d1 x d2 x d3 doubles that
// 32-bit element counts cannot address. A cube without slices is refused too
// when one slice would be too large, since its slice size overflows all the
// same (and its labels alone would be huge).
void check_cube_size(const char* what, double d1, double d2, double d3);

// Lengths, row counts and weight counts are 32-bit ints in the library: a
// longer R vector is refused before it is read, so that a compact sequence
// such as 1:2^31 is never expanded.
void check_length(SEXP x, const char* name);

// "value of '<name>' must be greater than or equal to one"
void check_at_least_one(int value, const char* name);

// Weights must cover the shorter of the data and the window; `x_name` is how
// the caller names its data in the message.
void check_weights_length(const arma::vec& weights, int n_rows, int width,
                          const char* x_name);

// Whether the online workers may run: equal weights, or weights whose ratios
// of consecutive elements agree (exponential decay). Older weights larger than
// newer ones are refused only when rows will leave the window. Warns when
// `online` was asked for and the answer is no.
bool weights_allow_online(const arma::vec& weights, const int& n_rows,
                          const int& width, const bool& online);

// Whether any value is infinite. Running sums cannot forget an infinity: once
// one has entered, subtracting it when it leaves gives NaN, which would spoil
// every later window of its columns. Such data are recomputed per window.
bool any_infinite(const Columns& x);

// Whether any value is missing.
bool any_missing(const Columns& x);

// 1 for a row with a missing value in any column, else 0.
arma::uvec any_na_x(const Columns& x);

}  // namespace quintarel

#endif
