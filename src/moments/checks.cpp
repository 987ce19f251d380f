#include <cmath>
#include <limits>
#include "moments/checks.h"
#include "moments/moments.h"
#include "host/warn.h"

namespace quintarel {

void check_cube_size(const char* what, double d1, double d2, double d3) {
  // Products of three ints are exact in double precision up to 2^53, far
  // beyond the limit, so the comparison itself cannot be fooled by rounding.
  if (d1 * d2 > max_elements)
    Rcpp::stop("each slice of %s, of %.0f x %.0f elements, exceeds the limit "
               "of 4294967295 elements",
               what, d1, d2);
  if (d1 * d2 * d3 > max_elements)
    Rcpp::stop("%s of %.0f x %.0f x %.0f elements exceeds the limit of "
               "4294967295 elements",
               what, d1, d2, d3);
}

void check_length(SEXP x, const char* name) {
  if (Rf_xlength(x) > std::numeric_limits<int>::max())
    Rcpp::stop("length of '%s' exceeds the limit of 2147483647 elements",
               name);
}

void check_at_least_one(int value, const char* name) {
  if (value < 1)
    Rcpp::stop("value of '%s' must be greater than or equal to one", name);
}

void check_weights_length(const arma::vec& weights, int n_rows, int width,
                          const char* x_name) {
  const int n_weights = static_cast<int>(weights.n_elem);
  if (n_weights < std::min(n_rows, width))
    Rcpp::stop("length of 'weights' must be greater than or equal to the "
               "number of rows in %s or 'width'",
               x_name);
}

bool weights_allow_online(const arma::vec& weights, const int& n_rows,
                          const int& width, const bool& online) {
  const arma::uword n = weights.n_elem;
  if (n == 0) return true;

  arma::uword n_equal = 0;
  for (arma::uword i = 0; i < n; ++i)
    if (weights[i] == weights[0]) ++n_equal;
  if (n_equal == n || n <= 1) return true;

  // Ratios from the newest pair backwards must agree to within the square
  // root of the double epsilon: decay factors read off real data (0.94 raised
  // to powers and rounded) differ from each other only in the last bits.
  const ldouble tol = 1.4901161193847656e-08;
  bool ok = true;
  double previous = 0;
  for (arma::uword i = 0; i + 1 < n; ++i) {
    const double older = weights[n - 2 - i], newer = weights[n - 1 - i];
    const double ratio = older / newer;
    if ((i > 0 && std::fabs(static_cast<ldouble>(ratio) - previous) > tol) ||
        (older > newer && width < n_rows) || std::isnan(ratio) ||
        std::isinf(ratio)) {
      ok = false;
      break;
    }
    previous = ratio;
  }
  if (!ok && online)
    warning("'online' is only supported for equal or exponential decay "
            "'weights'");
  return ok;
}

bool any_infinite(const Columns& x) {
  for (std::size_t j = 0; j < x.n_cols(); ++j)
    for (std::size_t r = 0; r < x.n_rows(); ++r)
      if (std::isinf(x.column(j)[r])) return true;
  return false;
}

bool any_missing(const Columns& x) {
  for (std::size_t j = 0; j < x.n_cols(); ++j)
    for (std::size_t r = 0; r < x.n_rows(); ++r)
      if (is_missing(x.column(j)[r])) return true;
  return false;
}

arma::uvec any_na_x(const Columns& x) {
  arma::uvec any_na(x.n_rows(), arma::fill::zeros);
  // Column by column: the same flags as a row scan, read in memory order.
  for (std::size_t j = 0; j < x.n_cols(); ++j) {
    const double* p = x.column(j);
    for (std::size_t r = 0; r < x.n_rows(); ++r)
      if (is_missing(p[r])) any_na[r] = 1;
  }
  return any_na;
}

}  // namespace quintarel
