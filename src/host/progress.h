// Progress of a long call, reported to R as windows are finished. The
// report is an R function of one number, the units of work done since its
// last call (R/progress.R builds one from a progressr progressor when the
// call is expected to take long enough to be worth watching); R NULL
// reports nothing. R code may leave by a long jump (an error in a handler,
// an interrupt, a handler's restart), so it runs under unwind protection:
// the jump arrives as Rcpp::LongjumpException, the C++ frames of the call
// unwind and the routine boundary resumes the jump. R's thread only.
#ifndef QUINTAREL_HOST_PROGRESS_H
#define QUINTAREL_HOST_PROGRESS_H

#include "host/rcpp.h"

#include <atomic>
#include <chrono>
#include <cstddef>

namespace quintarel {

// A call's progress. The object a routine makes is the process's current
// one while it lives (an earlier one is restored after): the stages count
// their finished windows into it from any thread, and R's thread reports
// them while it waits for or shares their work, so a call of a few long
// blocks still advances window by window.
class Progress {
 public:
  // `report`: the R function, or R NULL; it must stay protected (an
  // argument of the .Call is) while this object is alive. R's thread only.
  explicit Progress(SEXP report);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // `units` more units of work are done; R is told at most every
  // `interval`, with everything done since it was last told. R's thread.
  void advance(double units);
  // Tells R whatever is done and not yet reported (call when the work is
  // complete; not called on error or interrupt, so an abandoned call does
  // not look finished). R's thread.
  void flush();
  bool active() const { return report != R_NilValue; }

  // `windows` more windows are finished, on any thread: a relaxed atomic
  // addition to the current progress, nothing when nobody watches.
  static void count(std::size_t windows);
  // On R's thread, inside or outside a stage: reports what the stages
  // counted, at most every `interval`. R code runs then, which may leave by
  // a long jump (Rcpp::LongjumpException).
  static void poll();

 private:
  // Each report signals an R condition that handlers may draw on screen;
  // five a second look continuous and cost nothing next to the work.
  static constexpr std::chrono::milliseconds interval{200};
  SEXP report;                                  // the R function or NULL
  double pending;                               // done, not yet reported
  std::chrono::steady_clock::time_point last;   // time of the last report
  std::atomic<std::size_t> counted;  // windows counted, not yet pending
  Progress* const previous;          // the current progress before this one
};

}  // namespace quintarel

#endif
