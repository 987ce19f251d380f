#include <RcppParallel.h>
#include "host/parallel.h"

namespace quintarel {

namespace {

struct RangeWorker : public RcppParallel::Worker {
  const RangeBody& body;
  explicit RangeWorker(const RangeBody& body) : body(body) {}
  void operator()(std::size_t begin, std::size_t end) { body(begin, end); }
};

}  // namespace

void parallel_for(std::size_t n, const RangeBody& body) {
  if (n == 0) return;
  RangeWorker worker(body);
  RcppParallel::parallelFor(0, n, worker, 1, -1);
}

}  // namespace quintarel
