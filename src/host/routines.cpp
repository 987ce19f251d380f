// Argument decoding and failure conversion in the shape of Rcpp's generated
// glue: arguments are converted strictly in position order, so the first one
// that cannot be converted is the one reported, and BEGIN_RCPP/END_QUINTAREL turn
// every exception (and every R long jump caught below) into an R condition
// only after the C++ frames of the call have been unwound.
//
// R's coercion of an argument can warn, and a warning can leave by a
// non-local exit (options(warn = 2), a handler's restart). Each argument is
// therefore coerced under unwind protection just before Rcpp converts it, and
// held by a Shield while it is converted.
#include <RcppArmadillo.h>
#include "host/boundary.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "moments/checks.h"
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
  const Rcpp::Shield<SEXP> width_arg(quintarel::coerce_scalar(widthSEXP, INTSXP));
  Rcpp::traits::input_parameter<const int&>::type width(width_arg);
  quintarel::check_length(weightsSEXP, "weights");
  const Rcpp::Shield<SEXP> weights_arg(quintarel::coerce(weightsSEXP, REALSXP));
  Rcpp::traits::input_parameter<const arma::vec&>::type weights(weights_arg);
  const Rcpp::Shield<SEXP> center_arg(quintarel::coerce_scalar(centerSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type center(center_arg);
  const Rcpp::Shield<SEXP> scale_arg(quintarel::coerce_scalar(scaleSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type scale(scale_arg);
  const Rcpp::Shield<SEXP> order_arg(quintarel::coerce_scalar(orderSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type order(order_arg);
  const Rcpp::Shield<SEXP> min_obs_arg(quintarel::coerce_scalar(min_obsSEXP, INTSXP));
  Rcpp::traits::input_parameter<const int&>::type min_obs(min_obs_arg);
  const Rcpp::Shield<SEXP> complete_obs_arg(quintarel::coerce_scalar(complete_obsSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type complete_obs(complete_obs_arg);
  const Rcpp::Shield<SEXP> propagate_na_arg(quintarel::coerce_scalar(propagate_naSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type propagate_na(propagate_na_arg);
  const Rcpp::Shield<SEXP> online_arg(quintarel::coerce_scalar(onlineSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type online(online_arg);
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
  const Rcpp::Shield<SEXP> width_arg(quintarel::coerce_scalar(widthSEXP, INTSXP));
  Rcpp::traits::input_parameter<const int&>::type width(width_arg);
  const Rcpp::Shield<SEXP> n_comps_arg(quintarel::coerce_scalar(n_compsSEXP, INTSXP));
  Rcpp::traits::input_parameter<const int&>::type n_comps(n_comps_arg);
  quintarel::check_length(weightsSEXP, "weights");
  const Rcpp::Shield<SEXP> weights_arg(quintarel::coerce(weightsSEXP, REALSXP));
  Rcpp::traits::input_parameter<const arma::vec&>::type weights(weights_arg);
  const Rcpp::Shield<SEXP> intercept_arg(quintarel::coerce_scalar(interceptSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type intercept(intercept_arg);
  const Rcpp::Shield<SEXP> center_arg(quintarel::coerce_scalar(centerSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type center(center_arg);
  const Rcpp::Shield<SEXP> scale_arg(quintarel::coerce_scalar(scaleSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type scale(scale_arg);
  const Rcpp::Shield<SEXP> min_obs_arg(quintarel::coerce_scalar(min_obsSEXP, INTSXP));
  Rcpp::traits::input_parameter<const int&>::type min_obs(min_obs_arg);
  const Rcpp::Shield<SEXP> complete_obs_arg(quintarel::coerce_scalar(complete_obsSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type complete_obs(complete_obs_arg);
  const Rcpp::Shield<SEXP> propagate_na_arg(quintarel::coerce_scalar(propagate_naSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type propagate_na(propagate_na_arg);
  const Rcpp::Shield<SEXP> online_arg(quintarel::coerce_scalar(onlineSEXP, LGLSXP));
  Rcpp::traits::input_parameter<const bool&>::type online(online_arg);
  rcpp_result_gen = Rcpp::wrap(quintarel::roll_pcr(
      x, y, width, n_comps, weights, intercept, center, scale, min_obs,
      complete_obs, propagate_na, online));
  return rcpp_result_gen;
END_QUINTAREL
}
