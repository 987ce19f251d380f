#include "host/boundary.h"

namespace quintarel {

SEXP calling_expression() {
  // function() sys.calls(), built once: called from C it adds its own frame,
  // so the frame before it is the closure that made the .Call.
  static SEXP lister = R_NilValue;
  if (lister == R_NilValue) {
    Rcpp::Shield<SEXP> body(Rf_lang1(Rf_install("sys.calls")));
    Rcpp::Shield<SEXP> def(
        Rf_lang4(Rf_install("function"), R_NilValue, body, R_NilValue));
    lister = Rf_eval(def, R_BaseEnv);
    R_PreserveObject(lister);
  }
  Rcpp::Shield<SEXP> call(Rf_lang1(lister));
  Rcpp::Shield<SEXP> calls(Rf_eval(call, R_BaseEnv));
  const R_xlen_t n = Rf_xlength(calls);
  if (n < 2) return R_NilValue;
  SEXP cur = calls;
  for (R_xlen_t k = 0; k < n - 2; ++k) cur = CDR(cur);
  return CAR(cur);
}

SEXP argument_condition(const ArgumentError& ex) {
  // The condition is built by the package's R function, which owns the
  // classes of every argument error, raised in R or here.
  Rcpp::Shield<SEXP> call(calling_expression());
  Rcpp::Shield<SEXP> ns(R_FindNamespace(Rf_mkString("quintarel")));
  Rcpp::Shield<SEXP> message(Rf_mkString(ex.what()));
  Rcpp::Shield<SEXP> argument(Rf_mkString(ex.argument.c_str()));
  // The call goes quoted, since the arguments of the function are
  // evaluated.
  Rcpp::Shield<SEXP> quoted(Rf_lang2(Rf_install("quote"), call));
  Rcpp::Shield<SEXP> make(Rf_lang4(Rf_install("argument_condition"), message,
                                   quoted, argument));
  return Rf_eval(make, ns);
}

SEXP memory_condition(double bytes) {
  Rcpp::Shield<SEXP> call(calling_expression());
  Rcpp::Shield<SEXP> ns(R_FindNamespace(Rf_mkString("quintarel")));
  Rcpp::Shield<SEXP> amount(Rf_ScalarReal(bytes));
  Rcpp::Shield<SEXP> quoted(Rf_lang2(Rf_install("quote"), call));
  Rcpp::Shield<SEXP> make(
      Rf_lang3(Rf_install("memory_condition"), amount, quoted));
  return Rf_eval(make, ns);
}

}  // namespace quintarel
