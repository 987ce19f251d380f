#include "host/progress.h"

#include "host/rcpp.h"

namespace quintarel {

namespace {

struct ReportCall {
  SEXP report;
  double units;
};

SEXP report_body(void* data) {
  const ReportCall* call = static_cast<const ReportCall*>(data);
  SEXP units = PROTECT(Rf_ScalarReal(call->units));
  SEXP expr = PROTECT(Rf_lang2(call->report, units));
  Rf_eval(expr, R_GlobalEnv);
  UNPROTECT(2);
  return R_NilValue;
}

}  // namespace

constexpr std::chrono::milliseconds Progress::interval;

Progress::Progress(SEXP report)
    : report(Rf_isFunction(report) ? report : R_NilValue),
      pending(0),
      last(std::chrono::steady_clock::now()) {}

void Progress::advance(double units) {
  if (!active()) return;
  pending += units;
  if (std::chrono::steady_clock::now() - last >= interval) flush();
}

void Progress::flush() {
  if (!active() || pending <= 0) return;
  ReportCall call = {report, pending};
  pending = 0;
  last = std::chrono::steady_clock::now();
  Rcpp::unwindProtect(&report_body, &call);
}

}  // namespace quintarel
