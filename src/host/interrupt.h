// User interrupts (Ctrl-C, SIGINT) during a long call. R only notices them
// when asked; asking runs R code that may leave by a long jump, so it is
// done on R's thread under R_ToplevelExec, and a pending interrupt is turned
// into Rcpp::internal::InterruptedException. The routine boundary
// (END_QUINTAREL) raises R's interrupt once the C++ frames are unwound and
// every buffer of the call is released.
#ifndef QUINTAREL_HOST_INTERRUPT_H
#define QUINTAREL_HOST_INTERRUPT_H

namespace quintarel {

// Whether the user has interrupted. R is asked at most once per tenth of a
// second, counted across stages and calls (a call made of many short stages
// is still checked), and the answer is false in between. R's thread only.
bool interrupt_pending();

// Throws Rcpp::internal::InterruptedException when interrupt_pending().
// Drivers may call it between blocks of serial work on R's thread.
void interruption_point();

}  // namespace quintarel

#endif
