#include "moments/checks.h"
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>
#include "host/boundary.h"
#include "host/unwind.h"
#include "host/warn.h"

namespace quintarel {

namespace {

// A routine's settings: the named list that R's routine_settings() builds.
// Each routine takes its settings by name, each once, before it checks any
// of them, and then asks that none is left over, so that a name missing,
// misspelled or not read is refused before a user's argument is judged.
// Those are mistakes of the package's own code, not of its users: plain
// errors, not argument errors.
class Settings {
 public:
  explicit Settings(SEXP list) : list_(list) {
    names_ = Rf_getAttrib(list, R_NamesSymbol);
    if (TYPEOF(list) != VECSXP || TYPEOF(names_) != STRSXP)
      throw std::invalid_argument(
          "the settings must be a named list (see routine_settings())");
    // R keeps one CHARSXP per string (of one encoding, and the names are
    // ASCII), so equal names are equal pointers.
    const R_xlen_t n = Rf_xlength(list);
    for (R_xlen_t i = 0; i < n; ++i)
      for (R_xlen_t j = 0; j < i; ++j)
        if (STRING_ELT(names_, i) == STRING_ELT(names_, j))
          throw std::invalid_argument(std::string("setting '") + name(i) +
                                      "' is given twice");
    taken_.assign(n, false);
  }

  // The value of setting `setting`.
  SEXP take(const char* setting) {
    // The settings are read in the order routine_settings() lists them, so
    // the search starts after the setting read last.
    const R_xlen_t n = Rf_xlength(list_);
    R_xlen_t i = next_;
    while (i < n && std::strcmp(name(i), setting) != 0) ++i;
    if (i == n) {
      i = 0;
      while (i < next_ && std::strcmp(name(i), setting) != 0) ++i;
      if (i == next_) i = n;
    }
    if (i == n)
      throw std::invalid_argument(std::string("setting '") + setting +
                                  "' is missing (see routine_settings())");
    if (taken_[i])
      throw std::invalid_argument(std::string("setting '") + setting +
                                  "' is taken twice");
    taken_[i] = true;
    next_ = i + 1;
    return VECTOR_ELT(list_, i);
  }

  // Refuses any setting not taken.
  void finish() const {
    for (R_xlen_t i = 0; i < Rf_xlength(list_); ++i)
      if (!taken_[i])
        throw std::invalid_argument(std::string("setting '") + name(i) +
                                    "' is not read by this routine");
  }

 private:
  const char* name(R_xlen_t i) const { return CHAR(STRING_ELT(names_, i)); }

  SEXP list_;    // the routine's argument, protected by its .Call
  SEXP names_;   // the list's names, protected by the list
  std::vector<bool> taken_;  // per element
  R_xlen_t next_ = 0;        // where the search for the next setting starts
};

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
  const int limit = std::numeric_limits<int>::max();
  if (Rf_xlength(x) > limit)
    refuse(name, "length of '%s' exceeds the limit of %d elements", name,
           limit);
}

// Refuses, before anything is allocated, a cube of d1 x d2 x d3 doubles that
// 32-bit element counts cannot address. A cube without slices is refused too
// when one slice would be too large, since its slice size overflows all the
// same (and its labels alone would be huge). Products of three ints are exact
// in double precision up to 2^53, far beyond the limit.
// `hint` ends the message with what the caller can change.
void check_cube_size(const char* argument, const char* what, double d1,
                     double d2, double d3, const char* hint = "") {
  if (d1 * d2 > max_elements)
    refuse(argument,
           "each slice of %s, of %.0f x %.0f elements, exceeds the limit of "
           "%.0f elements%s",
           what, d1, d2, max_elements, hint);
  if (d1 * d2 * d3 > max_elements)
    refuse(argument,
           "%s of %.0f x %.0f x %.0f elements exceeds the limit of %.0f "
           "elements%s",
           what, d1, d2, d3, max_elements, hint);
}

// The eigenvector array grows with the components kept and the rows; the
// chunks of one call are assembled into one array of the same size.
const char* const result_size_hint =
    ": keep fewer components with 'n_comps', or compute the rows in parts by "
    "separate calls ('chunks' assembles one result of the same size)";

// The R types whose elements are real numbers: logical, integer and double.
// Complex numbers would lose their imaginary parts, raw bytes are no
// measurements.
bool real_type(SEXP x) {
  return TYPEOF(x) == LGLSXP || TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP;
}

// The first class of x when x stores numbers that are codes of something
// else (factor levels, days or seconds since 1970, time differences in some
// unit), else nullptr: their storage would be analysed as the data.
const char* coded_class(SEXP x) {
  if (!OBJECT(x)) return nullptr;
  for (const char* c : {"factor", "Date", "POSIXt", "difftime"})
    if (Rf_inherits(x, c))
      return CHAR(STRING_ELT(Rf_getAttrib(x, R_ClassSymbol), 0));
  return nullptr;
}

// Refuses what is not a vector (or matrix) of real numbers, as `expected`.
void check_real(SEXP x, const char* name, const char* expected) {
  if (!real_type(x))
    refuse(name, "'%s' must be %s, not %s", name, expected,
           kind_of(x).c_str());
  if (const char* c = coded_class(x))
    refuse(name, "'%s' must be %s, not of class '%s'", name, expected, c);
}

DataArg read_data(SEXP x, const char* name) {
  check_real(x, name, "numeric");
  const SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (Rf_length(dim) > 2)
    refuse(name, "'%s' must be a vector or a matrix, not an array of %d "
           "dimensions", name, Rf_length(dim));
  DataArg out;
  out.given = x;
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

// A number as R prints it: 15 significant digits, and Inf as R writes it.
std::string shown(double v) {
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof(text), "%.15g", v);
  return text;
}

// A count: a whole number, integer or double, not NA. A logical is refused
// (TRUE is no count, and NA is reported as NA), and so is a fraction, which
// would otherwise be truncated. Its range is checked with the other values,
// after every argument has been read; counts beyond the int range (Inf
// included) are returned as they are, for the caller to bound.
double read_count(SEXP x, const char* name) {
  if (TYPEOF(x) == LGLSXP && Rf_xlength(x) == 1 &&
      LOGICAL(x)[0] == NA_LOGICAL)
    refuse(name, "'%s' must be a whole number, not NA", name);
  if (TYPEOF(x) != INTSXP && TYPEOF(x) != REALSXP)
    refuse(name, "'%s' must be a single number, not %s", name,
           kind_of(x).c_str());
  if (const char* c = coded_class(x))
    refuse(name, "'%s' must be a single number, not of class '%s'", name, c);
  if (Rf_xlength(x) != 1)
    refuse(name, "'%s' must be a single number, not a vector of length %.0f",
           name, static_cast<double>(Rf_xlength(x)));
  const double v = TYPEOF(x) == INTSXP
                       ? (INTEGER(x)[0] == NA_INTEGER
                              ? NA_REAL
                              : static_cast<double>(INTEGER(x)[0]))
                       : REAL(x)[0];
  if (std::isnan(v)) refuse(name, "'%s' must be a whole number, not NA", name);
  if (std::isfinite(v) && v != std::floor(v))
    refuse(name, "'%s' must be a whole number, not %s", name, shown(v).c_str());
  return v;
}

void check_at_least_one(double value, const char* name) {
  if (value < 1)
    refuse(name, "value of '%s' must be greater than or equal to one", name);
}

// A count that only bounds something from above (a window's rows, the rows
// it needs): any count beyond the int range, Inf included, bounds nothing
// that a series of at most 2^31 - 1 rows can reach, and is taken as the
// largest int. Counts below one become 0, for the range check to refuse.
int read_bound(SEXP x, const char* name) {
  const double v = read_count(x, name);
  return static_cast<int>(
      std::max(0.0, std::min<double>(v, std::numeric_limits<int>::max())));
}

// The number of components: at least one and at most the columns of x.
int check_n_comps(double n, std::size_t n_cols) {
  check_at_least_one(n, "n_comps");
  if (n > static_cast<double>(n_cols))
    refuse("n_comps",
           "maximum value of 'n_comps' must be less than or equal to number "
           "of columns in 'x': 'n_comps' is %s, 'x' has %.0f column%s",
           shown(n).c_str(), static_cast<double>(n_cols),
           n_cols == 1 ? "" : "s");
  return static_cast<int>(n);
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
  if (Rf_xlength(x) == 1 &&
      ((TYPEOF(x) == INTSXP && INTEGER(x)[0] == NA_INTEGER) ||
       (TYPEOF(x) == REALSXP && ISNAN(REAL(x)[0])) ||
       (TYPEOF(x) == LGLSXP && LOGICAL(x)[0] == NA_LOGICAL)))
    return 0;
  const int n = read_bound(x, "threads");
  check_at_least_one(n, "threads");
  return n;
}

// The weights as given (NULL: none given), before their length is known to
// suffice.
struct WeightsArg {
  bool given = false;
  std::vector<double> values;
};

WeightsArg read_weights(SEXP x) {
  WeightsArg out;
  if (Rf_isNull(x)) return out;
  check_real(x, "weights", "numeric");
  check_length(x, "weights");
  const Rcpp::NumericVector v = as_numeric(x);
  out.given = true;
  out.values.assign(v.begin(), v.end());
  return out;
}

// The weights per row (NULL: none): a numeric vector of one finite,
// non-negative weight per row of x, not all zero. Rescaled by a power of two
// as the weights by age are, and for the same reason; the factor joins
// weight_unit, so that weighted sums of squares in the units of the product
// of the two given weights are the internal ones times weight_unit.
void check_obs_weights(SEXP x, std::size_t n_rows, WindowSpec& window) {
  if (Rf_isNull(x)) return;
  check_real(x, "obs_weights", "numeric");
  const Rcpp::NumericVector v = as_numeric(x);
  if (static_cast<std::size_t>(v.size()) != n_rows)
    refuse("obs_weights",
           "length of 'obs_weights' must equal the number of rows in 'x': "
           "'obs_weights' has %.0f element%s, 'x' has %.0f row%s",
           static_cast<double>(v.size()), v.size() == 1 ? "" : "s",
           static_cast<double>(n_rows), n_rows == 1 ? "" : "s");
  double largest = 0;
  for (const double w : v) {
    if (!(w >= 0) || std::isinf(w))
      refuse("obs_weights", "'obs_weights' must be finite and not negative");
    largest = std::max(largest, w);
  }
  if (n_rows > 0 && !(largest > 0))
    refuse("obs_weights",
           "'obs_weights' are all zero: no window would have any weight");
  window.row_weights.assign(v.begin(), v.end());
  if (largest > 0) {
    int e = 0;
    std::frexp(largest, &e);
    for (double& w : window.row_weights) w = std::ldexp(w, -e);
    window.weight_unit *= std::ldexp(1.0, e);
  }
}

// What the weights that reach a window are: equal, exponential (every ratio
// of an older weight to the next newer one equal to the newest pair's ratio,
// relatively within the square root of the double epsilon: decay factors
// read off real data, 0.94 raised to powers and rounded, differ from each
// other only in the last bits), or other. `used` is the number of trailing
// elements that weight a row of some window.
WeightsKind classify_weights(const std::vector<double>& weights,
                             std::size_t used) {
  WeightsKind out;
  const std::size_t n = weights.size(), first = n - used;
  bool equal = true;
  for (std::size_t i = first; i < n; ++i)
    if (weights[i] != weights[n - 1]) equal = false;
  if (equal) return out;
  out.kind = WeightsKind::exponential;
  const double tol = 1.4901161193847656e-08;
  const double newest = weights[n - 2] / weights[n - 1];
  for (std::size_t i = n - 1; i > first; --i) {
    const double ratio = weights[i - 1] / weights[i];
    if (!std::isfinite(ratio) || !(ratio >= 0) ||
        std::fabs(ratio - newest) > tol * newest) {
      out.kind = WeightsKind::other;
      return out;
    }
  }
  out.decay = newest;
  return out;
}

// Checks the weights and completes the window settings; returns what the
// weights are. Default weights are equal and never longer than the rows: an
// expanding window (a huge width) must not allocate its width. The online
// updates run on equal or exponential weights, and on weights that grow
// with age only when no row ever leaves a window; otherwise a warning says
// so when `online` was asked for.
WeightsKind check_weights(const WeightsArg& given, std::size_t n_rows,
                          const char* x_name, bool online,
                          WindowSpec& window) {
  const std::size_t n_needed =
      std::min<std::size_t>(n_rows, static_cast<std::size_t>(window.width));
  if (!given.given) {
    window.weights.assign(std::max<std::size_t>(n_needed, 1), 1.0);
    window.online = online;
    return WeightsKind();
  }
  if (given.values.size() < n_needed)
    refuse("weights",
           "length of 'weights' must be greater than or equal to the number "
           "of rows in %s or 'width': 'weights' has %.0f element%s, the "
           "longest window has %.0f rows",
           x_name, static_cast<double>(given.values.size()),
           given.values.size() == 1 ? "" : "s",
           static_cast<double>(n_needed));
  if (given.values.size() == 0) {
    window.weights.assign(1, 1.0);
    window.online = online;
    return WeightsKind();
  }
  double largest = 0;
  for (const double w : given.values) {
    if (!(w >= 0) || std::isinf(w))
      refuse("weights", "'weights' must be finite and not negative");
    largest = std::max(largest, w);
  }
  const std::size_t used = std::max<std::size_t>(n_needed, 1);
  const std::size_t n = given.values.size();
  bool all_zero = n_rows > 0;
  for (std::size_t i = n - used; i < n && all_zero; ++i)
    if (given.values[i] != 0) all_zero = false;
  if (all_zero)
    refuse("weights",
           "'weights' are all zero in their last %.0f element%s, the ones "
           "that weight the rows of a window: no window would have any "
           "weight",
           static_cast<double>(used), used == 1 ? "" : "s");
  window.weights = given.values;
  if (largest > 0) {
    int e = 0;
    std::frexp(largest, &e);
    for (double& w : window.weights) w = std::ldexp(w, -e);
    window.weight_unit = std::ldexp(1.0, e);
  }
  const WeightsKind kind = classify_weights(window.weights, used);
  const bool rows_leave = static_cast<std::size_t>(window.width) < n_rows;
  const bool grows_with_age =
      kind.kind == WeightsKind::exponential && kind.decay > 1;
  const bool ok = kind.kind != WeightsKind::other &&
                  !(grows_with_age && rows_leave);
  if (!ok && online) {
    if (kind.kind == WeightsKind::exponential)
      warning("'weights' grow with age (the last element weights the newest "
              "row): 'online' is only supported for equal or exponential "
              "decay 'weights'");
    else
      warning("'online' is only supported for equal or exponential decay "
              "'weights'");
  }
  window.online = ok && online;
  return kind;
}

// The arguments both routines end with, from min_obs on; returns whether
// `online` was asked for.
bool read_tail(SEXP min_obs, SEXP complete_obs, SEXP propagate_na,
               SEXP online, SEXP threads, WindowSpec& window, int& n_threads) {
  window.min_obs = read_bound(min_obs, "min_obs");
  window.complete_obs = read_flag(complete_obs, "complete_obs");
  window.propagate_na = read_flag(propagate_na, "propagate_na");
  const bool want_online = read_flag(online, "online");
  n_threads = read_threads(threads);
  return want_online;
}

// The labels of a call's rows; a call that computes no window carries no
// time attributes, whose index would not fit its rows.
TimeLabels read_time(SEXP source, SEXP checks_only) {
  TimeLabels out;
  out.checks_only = read_flag(checks_only, "checks_only");
  if (!out.checks_only) out.source = source;
  return out;
}

// Labels the package's own R code computed for the computed windows (a
// character vector of one label per window, or NULL): a mistake there is
// the package's, not the user's. A call that only checks has no windows to
// label.
SEXP read_row_labels(SEXP labels, std::size_t n_windows, const TimeLabels& time) {
  if (Rf_isNull(labels)) return R_NilValue;
  if (TYPEOF(labels) != STRSXP ||
      static_cast<std::size_t>(Rf_xlength(labels)) != n_windows)
    Rcpp::stop("row labels must be a character vector of one label per window");
  return time.checks_only ? R_NilValue : labels;
}

// The progress reporter of a call: an R function of one number, or NULL.
SEXP check_progress(SEXP progress) {
  if (!Rf_isNull(progress) && !Rf_isFunction(progress))
    refuse("progress", "'progress' must be a function or NULL");
  return progress;
}

bool any_infinite(const DataArg& data) {
  const double* v = data.values.begin();
  const std::size_t n = data.n_rows * data.n_cols;
  for (std::size_t e = 0; e < n; ++e)
    if (std::isinf(v[e])) return true;
  return false;
}

// The windows to compute, from `step` (a whole number, at least 1: every
// step-th window counted back from the last) and `at` (NULL, or increasing
// row numbers from 1 to n_rows, times already matched to rows by the R
// wrapper; not with a step above 1); none when the call only checks.
// Refusals name 'step' or 'at'.
WindowSelection check_selection(SEXP step, SEXP at, std::size_t n_rows,
                                const TimeLabels& time) {
  const double every = read_count(step, "step");
  check_at_least_one(every, "step");
  WindowSelection selection;
  if (Rf_isNull(at)) {
    if (every == 1 || n_rows == 0) return selection;
    if (time.checks_only) {
      selection.every = false;
      return selection;
    }
    // Every step-th window counted back from the last, which is always
    // computed: the windows keep the same spacing up to the newest.
    selection.every = false;
    const double s = std::min(every, static_cast<double>(n_rows));
    const std::size_t gap = static_cast<std::size_t>(s);
    for (std::size_t r = n_rows; r >= 1; r -= std::min(gap, r)) {
      selection.rows.push_back(r - 1);
      if (r <= gap) break;
    }
    std::reverse(selection.rows.begin(), selection.rows.end());
    return selection;
  }
  if (every != 1)
    refuse("at", "'at' picks the windows itself: give 'at' or 'step', not both");
  if (TYPEOF(at) != INTSXP && TYPEOF(at) != REALSXP)
    refuse("at", "'at' must be row numbers (or times of the index of 'x'), not %s",
           kind_of(at).c_str());
  check_length(at, "at");
  const R_xlen_t m = Rf_xlength(at);
  selection.every = false;
  selection.rows.reserve(m);
  for (R_xlen_t i = 0; i < m; ++i) {
    const double v = TYPEOF(at) == INTSXP
                         ? (INTEGER(at)[i] == NA_INTEGER
                                ? NA_REAL
                                : static_cast<double>(INTEGER(at)[i]))
                         : REAL(at)[i];
    if (std::isnan(v)) refuse("at", "element %.0f of 'at' is NA", i + 1.0);
    if (v != std::floor(v) || v < 1 || v > static_cast<double>(n_rows))
      refuse("at",
             "element %.0f of 'at' is %s: rows must be whole numbers from 1 to "
             "%.0f",
             i + 1.0, shown(v).c_str(), static_cast<double>(n_rows));
    const std::size_t r = static_cast<std::size_t>(v) - 1;
    if (!selection.rows.empty() && r <= selection.rows.back())
      refuse("at", "'at' must be increasing: element %.0f is %s after %.0f",
             i + 1.0, shown(v).c_str(),
             static_cast<double>(selection.rows.back() + 1));
    selection.rows.push_back(r);
  }
  if (time.checks_only) selection.rows.clear();
  return selection;
}

// `order` is TRUE or FALSE, or reference loadings: a numeric matrix (or a
// numeric vector of more than one element, one column), read here and
// checked against x once its columns are known.
bool is_reference(SEXP order) {
  return (TYPEOF(order) == REALSXP || TYPEOF(order) == INTSXP) &&
         (Rf_isMatrix(order) || Rf_xlength(order) > 1);
}

void check_reference(SEXP order, std::size_t n_cols, std::size_t n_kept,
                     EigenCall& call) {
  const Rcpp::Shield<SEXP> values(coerce(order, REALSXP));
  const double* v = REAL(values);
  const std::size_t n = static_cast<std::size_t>(Rf_xlength(order));
  const std::size_t rows = Rf_isMatrix(order)
                               ? static_cast<std::size_t>(Rf_nrows(order))
                               : n;
  const std::size_t cols = rows > 0 ? n / rows : 0;
  if (rows != n_cols)
    refuse("order",
           "reference loadings in 'order' must have one row per column of "
           "'x' (%.0f), not %.0f",
           static_cast<double>(n_cols), static_cast<double>(rows));
  if (cols < 1 || cols > n_kept)
    refuse("order",
           "reference loadings in 'order' must have from 1 to %.0f columns "
           "(the components kept), not %.0f",
           static_cast<double>(n_kept), static_cast<double>(cols));
  call.reference.assign(v, v + n);
  for (std::size_t c = 0; c < cols; ++c) {
    double* col = call.reference.data() + c * rows;
    double norm = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      if (!std::isfinite(col[i]))
        refuse("order", "reference loadings in 'order' must be finite");
      norm += col[i] * col[i];
    }
    // Only directions are compared: unit columns make the similarities of
    // different columns comparable in the one-to-one assignment.
    norm = std::sqrt(norm);
    if (!(norm > 0) || !std::isfinite(norm))
      refuse("order",
             "column %.0f of the reference loadings in 'order' is zero",
             static_cast<double>(c + 1));
    for (std::size_t i = 0; i < rows; ++i) col[i] /= norm;
  }
  call.reference_cols = cols;
}

}  // namespace

EigenCall check_eigen_call(SEXP settings) {
  Settings s(settings);
  const SEXP x = s.take("x"), width = s.take("width"),
             weights = s.take("weights"), obs_weights = s.take("obs_weights"),
             center = s.take("center"), scale = s.take("scale"),
             order = s.take("order"),
             min_obs = s.take("min_obs"), complete_obs = s.take("complete_obs"),
             propagate_na = s.take("propagate_na"), online = s.take("online"),
             threads = s.take("threads"), n_comps = s.take("n_comps"),
             step = s.take("step"), at = s.take("at"),
             progress = s.take("progress"), time = s.take("time"),
             row_names = s.take("row_names"),
             window_names = s.take("window_names"),
             checks_only = s.take("checks_only");
  s.finish();

  EigenCall call;
  call.x = read_data(x, "x");
  WindowSpec& window = call.window;
  window.width = read_bound(width, "width");
  const WeightsArg w = read_weights(weights);
  window.center = read_flag(center, "center");
  window.scale = read_flag(scale, "scale");
  const bool reference = is_reference(order);
  call.order = !reference && read_flag(order, "order");
  const bool want_online = read_tail(min_obs, complete_obs, propagate_na,
                                     online, threads, window, call.threads);
  const double comps = Rf_isNull(n_comps) ? 0 : read_count(n_comps, "n_comps");
  call.time = read_time(time, checks_only);

  const std::size_t n_rows = call.x.n_rows, n_cols = call.x.n_cols;
  if (n_cols == 0) refuse("x", "'x' must have at least one column");
  call.n_comps = Rf_isNull(n_comps) ? 0 : check_n_comps(comps, n_cols);
  call.selection = check_selection(step, at, n_rows, call.time);
  const std::size_t n_windows = call.selection.count(n_rows);
  call.time.rows = read_row_labels(row_names, n_windows, call.time);
  call.time.windows = read_row_labels(window_names, n_windows, call.time);
  check_cube_size("x", "the result", n_cols,
                  call.n_comps > 0 ? call.n_comps : n_cols, n_windows,
                  result_size_hint);
  if (reference)
    check_reference(order, n_cols, call.n_comps > 0 ? call.n_comps : n_cols,
                    call);
  check_at_least_one(window.width, "width");
  call.weights = check_weights(w, n_rows, "'x'", want_online, window);
  check_obs_weights(obs_weights, n_rows, window);
  check_at_least_one(window.min_obs, "min_obs");
  window.online = window.online && !any_infinite(call.x);
  call.progress = check_progress(progress);
  return call;
}

CovCall check_cov_call(SEXP settings) {
  Settings s(settings);
  const SEXP x = s.take("x"), width = s.take("width"),
             weights = s.take("weights"), obs_weights = s.take("obs_weights"),
             center = s.take("center"), scale = s.take("scale"),
             min_obs = s.take("min_obs"),
             complete_obs = s.take("complete_obs"),
             propagate_na = s.take("propagate_na"), online = s.take("online"),
             threads = s.take("threads"), step = s.take("step"),
             at = s.take("at"), progress = s.take("progress"),
             time = s.take("time"), row_names = s.take("row_names"),
             window_names = s.take("window_names"),
             checks_only = s.take("checks_only");
  s.finish();

  CovCall call;
  call.x = read_data(x, "x");
  WindowSpec& window = call.window;
  window.width = read_bound(width, "width");
  const WeightsArg w = read_weights(weights);
  window.center = read_flag(center, "center");
  window.scale = read_flag(scale, "scale");
  const bool want_online = read_tail(min_obs, complete_obs, propagate_na,
                                     online, threads, window, call.threads);
  call.time = read_time(time, checks_only);

  const std::size_t n_rows = call.x.n_rows, n_cols = call.x.n_cols;
  if (n_cols == 0) refuse("x", "'x' must have at least one column");
  check_at_least_one(window.width, "width");
  call.weights = check_weights(w, n_rows, "'x'", want_online, window);
  check_obs_weights(obs_weights, n_rows, window);
  check_at_least_one(window.min_obs, "min_obs");
  call.selection = check_selection(step, at, n_rows, call.time);
  call.time.rows = read_row_labels(row_names, call.selection.count(n_rows),
                                   call.time);
  call.time.windows = read_row_labels(
      window_names, call.selection.count(n_rows), call.time);
  check_cube_size("x", "the result", n_cols, n_cols,
                  call.selection.count(n_rows),
                  ": compute fewer windows with 'step' or 'at'");
  window.online = window.online && !any_infinite(call.x);
  call.progress = check_progress(progress);
  return call;
}

void check_window_matrices(std::size_t n_cols) {
  const double p = static_cast<double>(n_cols);
  if (p * p > max_elements)
    refuse("x",
           "each window's matrix, of %.0f x %.0f elements, exceeds the limit "
           "of %.0f elements",
           p, p, max_elements);
}

PcrCall check_pcr_call(SEXP settings) {
  Settings s(settings);
  const SEXP x = s.take("x"), y = s.take("y"), width = s.take("width"),
             n_comps = s.take("n_comps"), weights = s.take("weights"),
             obs_weights = s.take("obs_weights"), intercept = s.take("intercept"), center = s.take("center"),
             scale = s.take("scale"), min_obs = s.take("min_obs"),
             complete_obs = s.take("complete_obs"),
             propagate_na = s.take("propagate_na"), online = s.take("online"),
             threads = s.take("threads"), step = s.take("step"),
             at = s.take("at"), progress = s.take("progress"),
             time = s.take("time"), checks_only = s.take("checks_only");
  s.finish();

  PcrCall call;
  call.x = read_data(x, "x");
  call.y = read_data(y, "y");
  WindowSpec& window = call.window;
  window.width = read_bound(width, "width");
  const double comps = read_count(n_comps, "n_comps");
  const WeightsArg w = read_weights(weights);
  call.intercept = read_flag(intercept, "intercept");
  window.center = read_flag(center, "center");
  window.scale = read_flag(scale, "scale");
  const bool want_online = read_tail(min_obs, complete_obs, propagate_na,
                                     online, threads, window, call.threads);
  call.time = read_time(time, checks_only);

  const std::size_t n_rows = call.x.n_rows, n_cols = call.x.n_cols;
  if (n_cols == 0) refuse("x", "'x' must have at least one column");
  // Checked in double before the column count of the joined data is formed
  // as an int, which could overflow. The regression holds its
  // cross-products for a block of windows at a time, never for all of them:
  // what must fit the element counts are a block of two windows (the
  // fewest the moments take at once, when there are two) and the
  // coefficients of every window.
  check_cube_size("x", "the cross-products", n_cols + 1.0, n_cols + 1.0,
                  std::min<double>(static_cast<double>(n_rows), 2));
  check_cube_size("x", "the coefficients", n_rows, n_cols + 1.0, 1);
  if (call.y.n_rows != n_rows)
    refuse("y",
           "number of rows in 'x' must equal the number of rows in 'y': 'y' "
           "has %.0f row%s, 'x' has %.0f",
           static_cast<double>(call.y.n_rows), call.y.n_rows == 1 ? "" : "s",
           static_cast<double>(n_rows));
  check_at_least_one(window.width, "width");
  call.n_comps = check_n_comps(comps, n_cols);
  call.weights = check_weights(w, n_rows, "'x' (and 'y')", want_online, window);
  check_obs_weights(obs_weights, n_rows, window);
  call.selection = check_selection(step, at, n_rows, call.time);
  // The centring follows the intercept: a fit with an intercept is the fit
  // of the centred data, and one through the origin uses uncentred
  // cross-products, so `center` cannot ask for anything else.
  if (!window.center && call.intercept)
    warning("'center = FALSE' is ignored: a fit with an intercept is centred "
            "(use 'intercept = FALSE' for a fit through the origin)");
  check_at_least_one(window.min_obs, "min_obs");
  if (!window.complete_obs) warning("'complete_obs = FALSE' is not supported");
  window.online = window.online && !any_infinite(call.x) && !any_infinite(call.y);
  call.progress = check_progress(progress);
  return call;
}

Rcpp::List decisions(const WeightsKind& weights, const WindowSpec& window) {
  Rcpp::List kind;
  switch (weights.kind) {
    case WeightsKind::equal:
      kind = Rcpp::List::create(Rcpp::Named("kind") = "equal");
      break;
    case WeightsKind::exponential:
      // A half-life only for weights that decay; growing or constant ones
      // never halve.
      kind = Rcpp::List::create(
          Rcpp::Named("kind") = "exponential",
          Rcpp::Named("decay") = weights.decay,
          Rcpp::Named("half_life") =
              weights.decay < 1 ? std::log(0.5) / std::log(weights.decay)
                                : R_PosInf);
      break;
    case WeightsKind::other:
      kind = Rcpp::List::create(Rcpp::Named("kind") = "other");
      break;
  }
  return Rcpp::List::create(Rcpp::Named("weights") = kind,
                            Rcpp::Named("online") = window.online);
}

CarryCall check_carry_call(SEXP values, SEXP vectors, SEXP start) {
  CarryCall call;
  const SEXP dim = Rf_getAttrib(vectors, R_DimSymbol);
  if (TYPEOF(values) != REALSXP || !Rf_isMatrix(values))
    refuse("values", "'values' must be a matrix of doubles");
  if (TYPEOF(vectors) != REALSXP || Rf_length(dim) != 3)
    refuse("vectors", "'vectors' must be a three-way array of doubles");
  call.n = INTEGER(dim)[0];
  call.m = INTEGER(dim)[1];
  call.n_windows = INTEGER(dim)[2];
  if (static_cast<std::size_t>(Rf_nrows(values)) != call.n_windows ||
      static_cast<std::size_t>(Rf_ncols(values)) != call.m)
    refuse("values", "'values' must have a row per slice of 'vectors' and a "
           "column per vector");
  if (TYPEOF(start) != REALSXP ||
      static_cast<double>(Rf_xlength(start)) !=
          static_cast<double>(call.n) * call.m)
    refuse("start", "'start' must hold one slice of 'vectors' in doubles");
  return call;
}

}  // namespace quintarel
