#include "host/interrupt.h"

#include "host/rcpp.h"

#include <chrono>
#include <cstdint>
#include <ctime>

namespace quintarel {

namespace {

// Nanoseconds of a monotonic clock. The clock is read between windows, a
// few times per window, so at small orders its cost shows: the coarse clock
// of Linux is read without the time-stamp counter, in a fifth of the time,
// and its resolution (a few milliseconds) is well within the interval.
std::int64_t now_ns() {
#ifdef CLOCK_MONOTONIC_COARSE
  timespec t;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &t) == 0)
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
#endif
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Asking R costs its event processing (microseconds); a tenth of a second
// between looks keeps the response prompt and the cost invisible.
const std::int64_t interval_ns = 100000000;

// The time R was last asked; R's thread only.
std::int64_t last_look = 0;

void check_user_interrupt(void*) { R_CheckUserInterrupt(); }

}  // namespace

bool interrupt_pending() {
  const std::int64_t now = now_ns();
  if (now - last_look < interval_ns) return false;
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
