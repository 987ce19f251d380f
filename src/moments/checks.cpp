#include "moments/checks.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include "host/boundary.h"
#include "host/unwind.h"
#include "host/warn.h"

namespace quintarel {

namespace {

// Largest number of elements an Armadillo object holds with 32-bit counts.
const double max_elements = 4294967295.0;

[[noreturn]] void refuse(const char* argument, const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  throw ArgumentError(argument, message);
}

// "of type 'character'", or "NULL" for R's NULL.
std::string kind_of(SEXP x) {
  if (Rf_isNull(x)) return "NULL";
  return std::string("of type '") + Rf_type2char(TYPEOF(x)) + "'";
}

// Lengths, row counts and weight counts are 32-bit ints in the library: a
// longer R vector is refused before it is read, so that a compact sequence
// such as 1:2^31 is never expanded.
void check_length(SEXP x, const char* name) {
  if (Rf_xlength(x) > std::numeric_limits<int>::max())
    refuse(name, "length of '%s' exceeds the limit of 2147483647 elements",
           name);
}

// Refuses, before anything is allocated, a cube of d1 x d2 x d3 doubles that
// 32-bit element counts cannot address. A cube without slices is refused too
// when one slice would be too large, since its slice size overflows all the
// same (and its labels alone would be huge). Products of three ints are exact
// in double precision up to 2^53, far beyond the limit.
void check_cube_size(const char* argument, const char* what, double d1,
                     double d2, double d3) {
  if (d1 * d2 > max_elements)
    refuse(argument,
           "each slice of %s, of %.0f x %.0f elements, exceeds the limit of "
           "4294967295 elements",
           what, d1, d2);
  if (d1 * d2 * d3 > max_elements)
    refuse(argument,
           "%s of %.0f x %.0f x %.0f elements exceeds the limit of "
           "4294967295 elements",
           what, d1, d2, d3);
}

DataArg read_data(SEXP x, const char* name) {
  if (!coercible(x))
    refuse(name, "'%s' must be numeric, not %s", name, kind_of(x).c_str());
  DataArg out;
  out.is_matrix = Rf_isMatrix(x);
  if (!out.is_matrix) check_length(x, name);
  out.values = as_numeric(x);
  if (out.is_matrix) {
    out.n_rows = Rf_nrows(x);
    out.n_cols = Rf_ncols(x);
  } else {
    out.n_rows = static_cast<std::size_t>(Rf_xlength(x));
    out.n_cols = 1;
  }
  return out;
}

// An integer scalar; R's NA (and values R's coercion sends to NA) stay NA,
// for the range checks to refuse.
int read_int(SEXP x, const char* name) {
  if (!coercible(x))
    refuse(name, "'%s' must be a single number, not %s", name,
           kind_of(x).c_str());
  if (Rf_xlength(x) != 1)
    refuse(name, "'%s' must be a single number, not a vector of length %.0f",
           name, static_cast<double>(Rf_xlength(x)));
  const Rcpp::Shield<SEXP> value(coerce(x, INTSXP));
  return INTEGER(value)[0];
}

bool read_flag(SEXP x, const char* name) {
  if (!coercible(x) || Rf_xlength(x) != 1)
    refuse(name, "'%s' must be TRUE or FALSE", name);
  const Rcpp::Shield<SEXP> value(coerce(x, LGLSXP));
  const int v = LOGICAL(value)[0];
  if (v == NA_LOGICAL) refuse(name, "'%s' must be TRUE or FALSE", name);
  return v != 0;
}

// NULL or NA: the default, 0.
int read_threads(SEXP x) {
  if (Rf_isNull(x)) return 0;
  const int n = read_int(x, "threads");
  if (n == NA_INTEGER) return 0;
  if (n < 1)
    refuse("threads", "value of '%s' must be greater than or equal to one",
           "threads");
  return n;
}

// The weights as given (NULL: none given), before their length is known to
// suffice.
struct WeightsArg {
  bool given = false;
  arma::vec values;
};

WeightsArg read_weights(SEXP x) {
  WeightsArg out;
  if (Rf_isNull(x)) return out;
  if (!coercible(x))
    refuse("weights", "'weights' must be numeric, not %s", kind_of(x).c_str());
  check_length(x, "weights");
  const Rcpp::NumericVector v = as_numeric(x);
  out.given = true;
  out.values = arma::vec(v.begin(), v.size());
  return out;
}

void check_at_least_one(int value, const char* name) {
  if (value < 1)
    refuse(name, "value of '%s' must be greater than or equal to one", name);
}

// Whether the online updates may run on these weights: equal weights, or
// weights whose ratios of consecutive elements agree (exponential decay).
// Older weights larger than newer ones are refused only when rows will leave
// the window. Warns when `online` was asked for and the answer is no.
bool weights_allow_online(const arma::vec& weights, std::size_t n_rows,
                          int width, bool online) {
  const arma::uword n = weights.n_elem;
  if (n <= 1) return true;
  arma::uword n_equal = 0;
  for (arma::uword i = 0; i < n; ++i)
    if (weights[i] == weights[0]) ++n_equal;
  if (n_equal == n) return true;

  // Ratios from the newest pair backwards must agree to within the square
  // root of the double epsilon: decay factors read off real data (0.94
  // raised to powers and rounded) differ from each other only in the last
  // bits.
  const long double tol = 1.4901161193847656e-08;
  const bool rows_leave = static_cast<std::size_t>(width) < n_rows;
  bool exponential = true, grows_with_age = false;
  double previous = 0;
  for (arma::uword i = 0; i + 1 < n; ++i) {
    const double older = weights[n - 2 - i], newer = weights[n - 1 - i];
    const double ratio = older / newer;
    if (std::isnan(ratio) || std::isinf(ratio) ||
        (i > 0 && std::fabs(static_cast<long double>(ratio) - previous) > tol)) {
      exponential = false;
      break;
    }
    if (older > newer) grows_with_age = true;
    previous = ratio;
  }
  const bool ok = exponential && !(grows_with_age && rows_leave);
  if (!ok && online) {
    if (exponential)
      warning("'weights' grow with age (the last element weights the newest "
              "row): 'online' is only supported for equal or exponential "
              "decay 'weights'");
    else
      warning("'online' is only supported for equal or exponential decay "
              "'weights'");
  }
  return ok;
}

// Checks the weights and completes the window settings. Default weights are
// equal and never longer than the rows: an expanding window (a huge width)
// must not allocate its width.
void check_weights(const WeightsArg& given, std::size_t n_rows,
                   const char* x_name, bool online, WindowSpec& window) {
  const double n_needed =
      std::min<double>(static_cast<double>(n_rows), window.width);
  if (!given.given) {
    window.weights.ones(static_cast<arma::uword>(std::max(n_needed, 1.0)));
  } else {
    if (given.values.n_elem < n_needed)
      refuse("weights",
             "length of 'weights' must be greater than or equal to the number "
             "of rows in %s or 'width'",
             x_name);
    double largest = 0;
    for (const double w : given.values) {
      if (!(w >= 0) || std::isinf(w))
        refuse("weights", "'weights' must be finite and not negative");
      largest = std::max(largest, w);
    }
    window.weights = given.values;
    if (largest > 0) {
      int e = 0;
      std::frexp(largest, &e);
      for (double& w : window.weights) w = std::ldexp(w, -e);
    }
  }
  window.online = weights_allow_online(window.weights, n_rows, window.width, online) &&
                online;
}

// The arguments both routines end with, from min_obs on; returns whether
// `online` was asked for.
bool read_tail(SEXP min_obs, SEXP complete_obs, SEXP propagate_na,
               SEXP online, SEXP threads, WindowSpec& window, int& n_threads) {
  window.min_obs = read_int(min_obs, "min_obs");
  window.complete_obs = read_flag(complete_obs, "complete_obs");
  window.propagate_na = read_flag(propagate_na, "propagate_na");
  const bool want_online = read_flag(online, "online");
  n_threads = read_threads(threads);
  return want_online;
}

bool any_infinite(const DataArg& data) {
  const double* v = data.values.begin();
  const std::size_t n = data.n_rows * data.n_cols;
  for (std::size_t e = 0; e < n; ++e)
    if (std::isinf(v[e])) return true;
  return false;
}

}  // namespace

EigenCall check_eigen_call(SEXP x, SEXP width, SEXP weights, SEXP center,
                           SEXP scale, SEXP order, SEXP min_obs,
                           SEXP complete_obs, SEXP propagate_na, SEXP online,
                           SEXP threads, SEXP n_comps) {
  EigenCall call;
  call.x = read_data(x, "x");
  WindowSpec& window = call.window;
  window.width = read_int(width, "width");
  const WeightsArg w = read_weights(weights);
  window.center = read_flag(center, "center");
  window.scale = read_flag(scale, "scale");
  call.order = read_flag(order, "order");
  const bool want_online = read_tail(min_obs, complete_obs, propagate_na,
                                     online, threads, window, call.threads);
  call.n_comps = Rf_isNull(n_comps) ? 0 : read_int(n_comps, "n_comps");

  const std::size_t n_rows = call.x.n_rows, n_cols = call.x.n_cols;
  if (n_cols == 0) refuse("x", "'x' must have at least one column");
  if (!Rf_isNull(n_comps)) {
    check_at_least_one(call.n_comps, "n_comps");
    if (static_cast<std::size_t>(call.n_comps) > n_cols)
      refuse("n_comps",
             "maximum value of 'n_comps' must be less than or equal to "
             "number of columns in 'x'");
  }
  check_cube_size("x", "the result", n_cols,
                  call.n_comps > 0 ? call.n_comps : n_cols, n_rows);
  check_at_least_one(window.width, "width");
  check_weights(w, n_rows, "'x'", want_online, window);
  check_at_least_one(window.min_obs, "min_obs");
  window.online = window.online && !any_infinite(call.x);
  return call;
}

PcrCall check_pcr_call(SEXP x, SEXP y, SEXP width, SEXP n_comps, SEXP weights,
                       SEXP intercept, SEXP center, SEXP scale, SEXP min_obs,
                       SEXP complete_obs, SEXP propagate_na, SEXP online,
                       SEXP threads) {
  PcrCall call;
  call.x = read_data(x, "x");
  call.y = read_data(y, "y");
  WindowSpec& window = call.window;
  window.width = read_int(width, "width");
  call.n_comps = read_int(n_comps, "n_comps");
  const WeightsArg w = read_weights(weights);
  call.intercept = read_flag(intercept, "intercept");
  window.center = read_flag(center, "center");
  window.scale = read_flag(scale, "scale");
  const bool want_online = read_tail(min_obs, complete_obs, propagate_na,
                                     online, threads, window, call.threads);

  const std::size_t n_rows = call.x.n_rows, n_cols = call.x.n_cols;
  if (n_cols == 0) refuse("x", "'x' must have at least one column");
  // Checked in double before the column count of the joined data is formed
  // as an int, which could overflow.
  check_cube_size("x", "the cross-products", n_cols + 1.0, n_cols + 1.0,
                  n_rows);
  if (call.y.n_rows != n_rows)
    refuse("y", "number of rows in 'x' must equal the number of rows in 'y'");
  check_at_least_one(window.width, "width");
  check_at_least_one(call.n_comps, "n_comps");
  if (static_cast<std::size_t>(call.n_comps) > n_cols)
    refuse("n_comps",
           "maximum value of 'n_comps' must be less than or equal to number "
           "of columns in 'x'");
  check_weights(w, n_rows, "'x' (and 'y')", want_online, window);
  // The centring follows the intercept: a fit with an intercept is the fit
  // of the centred data, and one through the origin uses uncentred
  // cross-products, so `center` cannot ask for anything else.
  if (!window.center && call.intercept)
    warning("'center = FALSE' is ignored: a fit with an intercept is centred "
            "(use 'intercept = FALSE' for a fit through the origin)");
  check_at_least_one(window.min_obs, "min_obs");
  if (!window.complete_obs) warning("'complete_obs = FALSE' is not supported");
  window.online = window.online && !any_infinite(call.x) && !any_infinite(call.y);
  return call;
}

SEXP check_progress(SEXP progress) {
  if (!Rf_isNull(progress) && !Rf_isFunction(progress))
    refuse("progress", "'progress' must be a function or NULL");
  return progress;
}

}  // namespace quintarel
