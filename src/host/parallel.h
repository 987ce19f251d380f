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

// The number of threads of the stages that follow, set by each routine
// before its first stage (R's thread only); 0 restores the default.
void set_thread_count(int n);

// Runs body(begin, end) on sub-ranges that together cover [0, n) once each,
// and returns when all have finished. The body must not call the R API: it
// may run on any thread.
void parallel_for(std::size_t n, const RangeBody& body);

}  // namespace quintarel

#endif
