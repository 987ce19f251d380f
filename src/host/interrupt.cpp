#include "host/interrupt.h"

#include "host/rcpp.h"

#include <chrono>

namespace quintarel {

namespace {

typedef std::chrono::steady_clock Clock;

// Asking R costs its event processing (microseconds); a tenth of a second
// between looks keeps the response prompt and the cost invisible.
const Clock::duration interval = std::chrono::milliseconds(100);

// The time R was last asked; R's thread only.
Clock::time_point last_look;

void check_user_interrupt(void*) { R_CheckUserInterrupt(); }

}  // namespace

bool interrupt_pending() {
  const Clock::time_point now = Clock::now();
  if (now - last_look < interval) return false;
  last_look = now;
  // R_CheckUserInterrupt leaves by a long jump when the user has
  // interrupted; R_ToplevelExec stops the jump at its own frame, so no C++
  // frame is skipped, and reports it by returning FALSE.
  return R_ToplevelExec(&check_user_interrupt, nullptr) == FALSE;
}

void interruption_point() {
  if (interrupt_pending()) throw Rcpp::internal::InterruptedException();
}

}  // namespace quintarel
