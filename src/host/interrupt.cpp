#include "host/interrupt.h"

#include <Rcpp.h>

namespace quintarel {

namespace {

void check_user_interrupt(void*) { R_CheckUserInterrupt(); }

}  // namespace

constexpr std::chrono::milliseconds InterruptPoll::interval;

InterruptPoll::InterruptPoll() : last(std::chrono::steady_clock::now()) {}

bool InterruptPoll::interrupted() {
  const std::chrono::steady_clock::time_point now =
      std::chrono::steady_clock::now();
  if (now - last < interval) return false;
  last = now;
  // R_CheckUserInterrupt leaves by a long jump when the user has
  // interrupted; R_ToplevelExec stops the jump at its own frame, so no C++
  // frame is skipped, and reports it by returning FALSE.
  return R_ToplevelExec(&check_user_interrupt, nullptr) == FALSE;
}

void InterruptPoll::operator()() {
  if (interrupted()) throw Rcpp::internal::InterruptedException();
}

}  // namespace quintarel
