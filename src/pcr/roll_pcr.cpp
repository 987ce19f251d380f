#include "pcr/roll_pcr.h"
#include "host/labels.h"
#include "host/unwind.h"
#include "moments/checks.h"
#include "pcr/core.h"

namespace quintarel {

namespace {

struct Fit {
  Rcpp::NumericMatrix coefficients;
  Rcpp::NumericMatrix r_squared;
};

// One response: the core's numbers with labels and the time-series
// attributes of `source`. The coefficients always have the intercept column
// first: the core fits with an intercept whatever `intercept` says (it warns
// that FALSE is not supported), so they are labelled as such and their dim
// always agrees with their length.
Fit fit(const SEXP& x_core, const Rcpp::NumericVector& response,
        const Rcpp::List& dimnames, const Rcpp::RObject& source,
        const int& width, const int& n_comps, const arma::vec& weights,
        const bool& intercept, const bool& center, const bool& scale,
        const int& min_obs, const bool& complete_obs,
        const bool& propagate_na, const bool& online) {
  const Rcpp::List z =
      roll_pcr_z(x_core, response, width, n_comps, weights, intercept, center,
                 scale, min_obs, complete_obs, propagate_na, online);
  Fit out;
  out.coefficients = Rcpp::NumericMatrix(SEXP(z[0]));
  out.r_squared = Rcpp::NumericMatrix(SEXP(z[1]));
  const int n_rows = out.coefficients.nrow();
  xts_attr(out.coefficients, source,
           dimnames_lm_x(dimnames, out.coefficients.ncol(), true));
  rsq_attr(out.r_squared, n_rows, source, dimnames);
  return out;
}

}  // namespace

Rcpp::List roll_pcr(const SEXP& x, const SEXP& y, const int& width,
                    const int& n_comps, const arma::vec& weights,
                    const bool& intercept, const bool& center,
                    const bool& scale, const int& min_obs,
                    const bool& complete_obs, const bool& propagate_na,
                    const bool& online) {
  const bool x_matrix = Rf_isMatrix(x), y_matrix = Rf_isMatrix(y);
  SEXP x_core;
  Rcpp::RObject source;
  Rcpp::NumericMatrix x_col;
  Rcpp::NumericVector x_vec;
  Rcpp::NumericMatrix x_mat;
  if (x_matrix) {
    x_mat = Rcpp::NumericMatrix(as_numeric(x));
    x_core = x_mat;
    source = x_mat;
  } else {
    check_length(x, "x");
    x_vec = as_numeric(x);
    if (y_matrix) {
      // A vector x beside a matrix y takes its time stamps from y.
      x_col = Rcpp::NumericMatrix(x_vec.size(), 1, x_vec.begin());
      x_core = x_col;
      source = Rcpp::RObject(y);
    } else {
      x_core = x_vec;
      source = x_vec;
    }
  }
  const Rcpp::List dimnames = dimnames_list(x_matrix ? SEXP(x_mat) : SEXP(x_vec));

  if (!y_matrix) {
    check_length(y, "y");
    const Fit f = fit(x_core, as_numeric(y), dimnames, source, width,
                      n_comps, weights, intercept, center, scale, min_obs,
                      complete_obs, propagate_na, online);
    return Rcpp::List::create(Rcpp::Named("coefficients") = f.coefficients,
                              Rcpp::Named("r.squared") = f.r_squared);
  }

  const Rcpp::NumericMatrix ym(as_numeric(y));
  const int n_cols_y = ym.ncol();
  if (n_cols_y == 1) {
    const Fit f = fit(x_core, Rcpp::NumericVector(ym.column(0)), dimnames,
                      source, width, n_comps, weights, intercept, center,
                      scale, min_obs, complete_obs, propagate_na, online);
    return Rcpp::List::create(Rcpp::Named("coefficients") = f.coefficients,
                              Rcpp::Named("r.squared") = f.r_squared);
  }

  Rcpp::List coefficients(n_cols_y), r_squared(n_cols_y);
  for (int k = 0; k < n_cols_y; ++k) {
    const Fit f = fit(x_core, Rcpp::NumericVector(ym.column(k)), dimnames,
                      source, width, n_comps, weights, intercept, center,
                      scale, min_obs, complete_obs, propagate_na, online);
    coefficients[k] = f.coefficients;
    r_squared[k] = f.r_squared;
  }
  coefficients.attr("names") = dimnames_lm_y(dimnames_list(ym), n_cols_y);
  r_squared.attr("names") = coefficients.attr("names");
  return Rcpp::List::create(Rcpp::Named("coefficients") = coefficients,
                            Rcpp::Named("r.squared") = r_squared);
}

}  // namespace quintarel
