// Argument decoding and failure conversion in the shape of Rcpp's generated
// glue: arguments are converted strictly in position order, so the first one
// that cannot be converted is the one reported, and BEGIN_RCPP/END_QUINTAREL turn
// every exception (and every R long jump caught below) into an R condition
// only after the C++ frames of the call have been unwound.
#include <RcppArmadillo.h>
#include "host/boundary.h"
#include "host/routines.h"
#include "eigen/quintarel.h"
#include "pcr/roll_pcr.h"

SEXP _quintarel_quintarel(SEXP xSEXP, SEXP widthSEXP, SEXP weightsSEXP,
                          SEXP centerSEXP, SEXP scaleSEXP, SEXP orderSEXP,
                          SEXP min_obsSEXP, SEXP complete_obsSEXP,
                          SEXP propagate_naSEXP, SEXP onlineSEXP) {
BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::traits::input_parameter<const SEXP&>::type x(xSEXP);
  Rcpp::traits::input_parameter<const int&>::type width(widthSEXP);
  Rcpp::traits::input_parameter<const arma::vec&>::type weights(weightsSEXP);
  Rcpp::traits::input_parameter<const bool&>::type center(centerSEXP);
  Rcpp::traits::input_parameter<const bool&>::type scale(scaleSEXP);
  Rcpp::traits::input_parameter<const bool&>::type order(orderSEXP);
  Rcpp::traits::input_parameter<const int&>::type min_obs(min_obsSEXP);
  Rcpp::traits::input_parameter<const bool&>::type complete_obs(complete_obsSEXP);
  Rcpp::traits::input_parameter<const bool&>::type propagate_na(propagate_naSEXP);
  Rcpp::traits::input_parameter<const bool&>::type online(onlineSEXP);
  rcpp_result_gen = Rcpp::wrap(quintarel::quintarel(
      x, width, weights, center, scale, order, min_obs, complete_obs,
      propagate_na, online));
  return rcpp_result_gen;
END_QUINTAREL
}

SEXP _quintarel_roll_pcr(SEXP xSEXP, SEXP ySEXP, SEXP widthSEXP,
                         SEXP n_compsSEXP, SEXP weightsSEXP, SEXP interceptSEXP,
                         SEXP centerSEXP, SEXP scaleSEXP, SEXP min_obsSEXP,
                         SEXP complete_obsSEXP, SEXP propagate_naSEXP,
                         SEXP onlineSEXP) {
BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::traits::input_parameter<const SEXP&>::type x(xSEXP);
  Rcpp::traits::input_parameter<const SEXP&>::type y(ySEXP);
  Rcpp::traits::input_parameter<const int&>::type width(widthSEXP);
  Rcpp::traits::input_parameter<const int&>::type n_comps(n_compsSEXP);
  Rcpp::traits::input_parameter<const arma::vec&>::type weights(weightsSEXP);
  Rcpp::traits::input_parameter<const bool&>::type intercept(interceptSEXP);
  Rcpp::traits::input_parameter<const bool&>::type center(centerSEXP);
  Rcpp::traits::input_parameter<const bool&>::type scale(scaleSEXP);
  Rcpp::traits::input_parameter<const int&>::type min_obs(min_obsSEXP);
  Rcpp::traits::input_parameter<const bool&>::type complete_obs(complete_obsSEXP);
  Rcpp::traits::input_parameter<const bool&>::type propagate_na(propagate_naSEXP);
  Rcpp::traits::input_parameter<const bool&>::type online(onlineSEXP);
  rcpp_result_gen = Rcpp::wrap(quintarel::roll_pcr(
      x, y, width, n_comps, weights, intercept, center, scale, min_obs,
      complete_obs, propagate_na, online));
  return rcpp_result_gen;
END_QUINTAREL
}
