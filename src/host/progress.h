// Progress of a long call, reported to R between blocks of windows. The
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

#include <chrono>

namespace quintarel {

class Progress {
 public:
  // `report`: the R function, or R NULL; it must stay protected (an
  // argument of the .Call is) while this object is alive.
  explicit Progress(SEXP report);
  // `units` more units of work are done; R is told at most every
  // `interval`, with everything done since it was last told.
  void advance(double units);
  // Tells R whatever is done and not yet reported (call when the work is
  // complete; not called on error or interrupt, so an abandoned call does
  // not look finished).
  void flush();
  bool active() const { return report != R_NilValue; }

 private:
  // Each report signals an R condition that handlers may draw on screen;
  // five a second look continuous and cost nothing next to the work.
  static constexpr std::chrono::milliseconds interval{200};
  SEXP report;                                  // the R function or NULL
  double pending;                               // done, not yet reported
  std::chrono::steady_clock::time_point last;   // time of the last report
};

}  // namespace quintarel

#endif
