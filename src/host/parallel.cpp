#include <RcppParallel.h>
#include <algorithm>
#include "host/parallel.h"

namespace quintarel {

namespace {

struct RangeWorker : public RcppParallel::Worker {
  const RangeBody& body;
  explicit RangeWorker(const RangeBody& body) : body(body) {}
  void operator()(std::size_t begin, std::size_t end) { body(begin, end); }
};

int thread_count = 0;  // 0: the parallel-for library's default

}  // namespace

// More threads than a machine has cores only add hand-overs; a count far
// beyond any machine (the hostile 2^31 - 1) must not reach the library.
void set_thread_count(int n) { thread_count = std::min(n, 256); }

void parallel_for(std::size_t n, const RangeBody& body) {
  if (n == 0) return;
  RangeWorker worker(body);
  RcppParallel::parallelFor(0, n, worker, 1,
                            thread_count > 0 ? thread_count : -1);
}

}  // namespace quintarel
