/*
 * Carries counts of finished work from the stages' threads to an R function. Worker threads only
 * add to an atomic counter; R's thread collects it in poll, and advance calls flush once interval
 * has passed since the last report.
 */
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

// Set and restored on R's thread between stages only; the stages' threads
// read it while R's thread waits for them or shares their work.
std::atomic<Progress*> current{nullptr};

}  // namespace

constexpr std::chrono::milliseconds Progress::interval;

// Remembers the object it replaces, so nested ones must end in reverse order for the destructor to
// restore the right one.
Progress::Progress(SEXP report)
    : report(Rf_isFunction(report) ? report : R_NilValue),
      pending(0),
      last(std::chrono::steady_clock::now()),
      counted(0),
      previous(current.load()) {
  current.store(this);
}

Progress::~Progress() { current.store(previous); }

void Progress::advance(double units) {
  if (!active()) return;
  pending += units;
  if (std::chrono::steady_clock::now() - last >= interval) flush();
}

void Progress::count(std::size_t windows) {
  Progress* p = current.load(std::memory_order_relaxed);
  if (p != nullptr && p->active())
    p->counted.fetch_add(windows, std::memory_order_relaxed);
}

void Progress::poll() {
  Progress* p = current.load(std::memory_order_relaxed);
  if (p == nullptr || !p->active()) return;
  // The exchange reads and clears in one step, so windows counted meanwhile stay for the next
  // poll.
  p->advance(static_cast<double>(
      p->counted.exchange(0, std::memory_order_relaxed)));
}

void Progress::flush() {
  if (!active()) return;
  pending += static_cast<double>(counted.exchange(0));
  if (pending <= 0) return;
  ReportCall call = {report, pending};
  // Cleared before the call, since an R error leaves through unwindProtect and the same units
  // would otherwise be reported again.
  pending = 0;
  last = std::chrono::steady_clock::now();
  Rcpp::unwindProtect(&report_body, &call);
}

}  // namespace quintarel
