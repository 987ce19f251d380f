// User interrupts (Ctrl-C, SIGINT) during a long call. R only notices them
// when asked; asking runs R code that may leave by a long jump, so it is
// done on R's thread under R_ToplevelExec, and a pending interrupt is turned
// into Rcpp::internal::InterruptedException. The routine boundary
// (END_QUINTAREL) raises R's interrupt once the C++ frames are unwound and
// every buffer of the call is released.
#ifndef QUINTAREL_HOST_INTERRUPT_H
#define QUINTAREL_HOST_INTERRUPT_H

#include <chrono>

namespace quintarel {

// Asks R whether the user has interrupted, at most once per interval;
// R's thread only.
class InterruptPoll {
 public:
  InterruptPoll();
  // Throws Rcpp::internal::InterruptedException when an interrupt is
  // pending and the interval since the last look has passed.
  void operator()();
  // As operator(), but answers instead of throwing.
  bool interrupted();

 private:
  // Looking costs R's event processing (microseconds); a tenth of a second
  // between looks keeps the response prompt and the cost invisible.
  static constexpr std::chrono::milliseconds interval{100};
  std::chrono::steady_clock::time_point last;  // time of the last look
};

}  // namespace quintarel

#endif
