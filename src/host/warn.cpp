#include "host/rcpp.h"
#include "host/warn.h"

namespace quintarel {

void warning(const std::string& message) {
  // R's own warning() names the closure that made the .Call, as users expect.
  Rcpp::Shield<SEXP> msg(Rf_mkString(message.c_str()));
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("warning"), msg));
  Rcpp::Rcpp_fast_eval(call, R_BaseEnv);
}

}  // namespace quintarel
