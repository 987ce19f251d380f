// The benchmarks outside R run the engines on one thread with no stage
// around them: a window's shared parts run on the calling thread, and
// nothing asks the engines to stop.
#include "host/parallel.h"

namespace quintarel {

void share_in_stage(std::size_t n, std::size_t, const RangeBody& body) {
  if (n > 0) body(0, n);
}

bool stage_stopping() { return false; }

}  // namespace quintarel
