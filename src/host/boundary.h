// The end of a routine: Rcpp's standard conversion of exceptions into R
// conditions, with one difference. Rcpp looks up the calling R expression by
// evaluating sys.calls() in the global environment, where R answers with no
// frames at all, so every error would arrive with a NULL call. Here the call
// is read from inside a closure, where R sees the whole stack.
#ifndef QUINTAREL_HOST_BOUNDARY_H
#define QUINTAREL_HOST_BOUNDARY_H

#include "host/rcpp.h"
#include <new>
#include <stdexcept>
#include <string>
#include "host/memory.h"

namespace quintarel {

// A mistake in an argument, raised by the checks. It reaches R as an error of
// class "quintarel_argument_error" (then "quintarel_error", "error",
// "condition") whose field `argument` names the argument, so that callers can
// catch argument mistakes apart from failures of the computation.
class ArgumentError : public std::runtime_error {
 public:
  ArgumentError(const std::string& argument, const std::string& message)
      : std::runtime_error(message), argument(argument) {}
  const std::string argument;
};

// The R condition for an ArgumentError, with the calling expression, built
// by the package's R function argument_condition() as every argument error.
SEXP argument_condition(const ArgumentError& ex);

// A MemoryError (host/memory.h) reaches R as an error of class
// "quintarel_memory_error" (then "quintarel_error", "error", "condition")
// whose message says how much was asked for and what needs less, and whose
// field `bytes` holds the amount; a std::bad_alloc from elsewhere, of a size
// not known, as the same error with `bytes` NA.
// The R condition for a failed allocation of `bytes` (NaN: not known), built
// by the package's R function memory_condition().
SEXP memory_condition(double bytes);

// The R call from which the current .Call was made, or NULL at top level.
SEXP calling_expression();

// Rcpp's error condition for an exception, with the calling expression as its
// "call" when asked for.
template <typename Exception>
SEXP error_condition(const Exception& ex, bool include_call) {
  Rcpp::Shield<SEXP> condition(exception_to_condition_template(ex, false));
  if (include_call) SET_VECTOR_ELT(condition, 1, calling_expression());
  return condition;
}

}  // namespace quintarel

#define END_QUINTAREL                                                        \
  }                                                                          \
  catch (Rcpp::internal::InterruptedException & __ex__) {                    \
    rcpp_output_type = 1;                                                    \
  }                                                                          \
  catch (Rcpp::LongjumpException & __ex__) {                                 \
    rcpp_output_type = 3;                                                    \
    rcpp_output_condition = __ex__.token;                                    \
  }                                                                          \
  catch (quintarel::ArgumentError & __ex__) {                                \
    rcpp_output_type = 2;                                                    \
    rcpp_output_condition = PROTECT(quintarel::argument_condition(__ex__));  \
    ++nprot;                                                                 \
  }                                                                          \
  catch (quintarel::MemoryError & __ex__) {                                  \
    rcpp_output_type = 2;                                                    \
    rcpp_output_condition = PROTECT(quintarel::memory_condition(__ex__.bytes)); \
    ++nprot;                                                                 \
  }                                                                          \
  catch (std::bad_alloc & __ex__) {                                          \
    rcpp_output_type = 2;                                                    \
    rcpp_output_condition = PROTECT(quintarel::memory_condition(R_NaN));     \
    ++nprot;                                                                 \
  }                                                                          \
  catch (Rcpp::exception & __ex__) {                                         \
    rcpp_output_type = 2;                                                    \
    __ex__.copy_stack_trace_to_r();                                          \
    rcpp_output_condition =                                                  \
        PROTECT(quintarel::error_condition(__ex__, __ex__.include_call()));  \
    ++nprot;                                                                 \
  }                                                                          \
  catch (std::exception & __ex__) {                                          \
    rcpp_output_type = 2;                                                    \
    rcpp_output_condition =                                                  \
        PROTECT(quintarel::error_condition(__ex__, true));                   \
    ++nprot;                                                                 \
  }                                                                          \
  catch (...) {                                                              \
    rcpp_output_type = 2;                                                    \
    rcpp_output_condition =                                                  \
        PROTECT(string_to_try_error("c++ exception (unknown reason)"));      \
    ++nprot;                                                                 \
  }                                                                          \
  if (rcpp_output_type == 1) {                                               \
    Rf_onintr();                                                             \
  }                                                                          \
  if (rcpp_output_type == 2) {                                               \
    SEXP expr = PROTECT(Rf_lang2(stop_sym, rcpp_output_condition));          \
    ++nprot;                                                                 \
    Rf_eval(expr, R_BaseEnv);                                                \
  }                                                                          \
  if (rcpp_output_type == 3) {                                               \
    Rcpp::internal::resumeJump(rcpp_output_condition);                       \
  }                                                                          \
  UNPROTECT(nprot);                                                          \
  return R_NilValue;

#endif
