// The one way the stages reach the package's threads. Every parallel stage
// is a body over a range of independent indices; how the ranges are cut and
// which threads run them is decided here alone, so that no stage depends on
// the thread count.
#ifndef QUINTAREL_HOST_PARALLEL_H
#define QUINTAREL_HOST_PARALLEL_H

#include <cstddef>
#include <functional>

namespace quintarel {

typedef std::function<void(std::size_t, std::size_t)> RangeBody;

// Runs body(begin, end) on sub-ranges that together cover [0, n) once each,
// and returns when all have finished. The body must not call the R API: it
// may run on any thread. Called on R's thread (it checks for user
// interrupts there). An exception thrown by the body ends the stage (no new
// ranges are started) and is rethrown here once every range already
// started has finished; a user interrupt does the same and throws
// Rcpp::internal::InterruptedException. While it runs, the BLAS and LAPACK
// the body calls run on one thread (see host/blas_threads.h).
//
// The other threads join once the calling thread's first range has taken
// a moment, so that a stage too small to share wakes nobody. With
// `long_ranges` (each index a block of windows, not a single small item)
// they are woken before it: otherwise they would wait out the whole first
// index, which can be most of the stage; and every thread joins, even with
// fewer indices than threads, so that those left without one can take the
// parts of a window's work that the others offer (share_in_stage). While
// the calling thread waits for the others' ranges to end it still looks for
// interrupts. Called from inside a body, it runs the range on the calling
// thread, sharing what is left of it with the threads of the stage that
// wait for work (as share_in_stage does) whenever one does, and, when the
// stage stops meanwhile, leaves it unfinished by throwing
// Rcpp::internal::InterruptedException (the stage reports its own error
// first, if one stopped it).
void parallel_for(std::size_t n, const RangeBody& body,
                  bool long_ranges = false);

// Whether the body should return before its next window. Bodies whose
// indices are long (blocks of windows, chains) call it between windows, so
// that a stage stops within one window of an interrupt or of an error in
// another range, whatever the length of its ranges. On R's thread it also
// asks R for an interrupt (at most every tenth of a second) and then stops
// the stage for every thread; parallel_for throws once the helpers have
// left their current window. A body that saw true leaves its work
// unfinished, which is safe because the stage always ends in an exception.
// Outside a stage (serial work on R's thread) an interrupt throws
// Rcpp::internal::InterruptedException at once. R's thread also reports
// the windows counted so far (Progress::poll) here and between ranges.
bool stage_stopping();

// Runs body(begin, end) over [0, n), cut at multiples of `grain`, on the
// calling thread and on any other thread of the running stage that has run
// out of ranges of its own and is waiting for the stage to end; returns when
// every part has finished. It lets the threads share one window's work where
// a stage has fewer independent ranges than threads (a single chain of
// windows, each derived from the one before). The parts must be independent
// and must give the same numbers whichever thread computes them, so that no
// result depends on the thread count. Outside a stage, or on one thread, the
// body runs on the calling thread alone. The body must not call the R API;
// an exception it throws is rethrown here once every part has finished.
void share_in_stage(std::size_t n, std::size_t grain, const RangeBody& body);

// The number of threads, the calling one included, that the stages started
// from now on may use, for the whole process. Zero or less stands for the
// default, looked up at every stage: the environment variable
// RCPP_PARALLEL_NUM_THREADS when it holds a positive number (as
// RcppParallel::setThreadOptions() sets it), else the processors this
// process may run on. Each routine sets it before its first stage; R's
// thread only.
void set_thread_count(int threads);

// The thread count the next stage will use, resolved as above.
int thread_count();

}  // namespace quintarel

#endif
