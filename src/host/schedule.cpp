#include "host/schedule.h"
#include <algorithm>
#include <chrono>
#include <vector>
#include "host/parallel.h"

namespace quintarel {

void run_parts(const StageParts& parts) {
  if (parts.count == 1) {
    parts.run(0);
  } else if (parts.count > 1) {
    parallel_for(parts.count, [&](std::size_t b, std::size_t e) {
      for (std::size_t k = b; k < e; ++k) parts.run(k);
    }, true);
  }
}

bool AheadSchedule::beside(std::size_t parts, int threads) const {
  if (threads < 2 || parts == 0 || work <= 0 || ahead <= 0) return false;
  const double t = threads, m = static_cast<double>(parts);
  // Beside: no sooner than the moments, than one part, or than all the work
  // spread evenly; after: the parts on their threads, then the moments on
  // all of them.
  const double together = std::max(std::max(ahead, work / m), (work + ahead) / t);
  const double in_turn = work / std::min(m, t) + ahead / t;
  return together <= in_turn;
}

void AheadSchedule::run(std::size_t parts, int threads, const Part& part,
                        const StageParts* ahead_work) {
  typedef std::chrono::steady_clock Clock;
  const auto seconds_since = [](Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  // Each part's own time, summed after the stage: the thread-seconds the
  // work takes, however the threads shared it.
  std::vector<double> took(parts, 0.0);
  const auto timed_part = [&](std::size_t k) {
    const Clock::time_point t0 = Clock::now();
    part(k);
    took[k] = seconds_since(t0);
  };
  const std::size_t m = ahead_work ? ahead_work->count : 0;
  if (m > 1 && parts > 0 && threads > 1) {
    // The moments first: the next stage waits for all of them, and a
    // thread that finds none left takes the block's parts.
    std::vector<double> ahead_took(m, 0.0);
    parallel_for(m + parts, [&](std::size_t b, std::size_t e) {
      for (std::size_t k = b; k < e; ++k) {
        if (k >= m) {
          timed_part(k - m);
          continue;
        }
        const Clock::time_point t0 = Clock::now();
        ahead_work->run(k);
        ahead_took[k] = seconds_since(t0);
      }
    }, true);
    double sum = 0;
    for (double t : ahead_took) sum += t;
    ahead = sum;
  } else if (m == 1 && beside(parts, threads)) {
    // The moments are index 0, so that they start first, mostly on the
    // calling thread (the helpers wake later). They call no R API, so any
    // thread may run them; the one that runs chains reads the stop flag
    // between windows, R's thread polling for interrupts there.
    double alone = 0;
    parallel_for(parts + 1, [&](std::size_t b, std::size_t e) {
      for (std::size_t k = b; k < e; ++k) {
        if (k > 0) {
          timed_part(k - 1);
          continue;
        }
        const Clock::time_point t0 = Clock::now();
        ahead_work->run(0);
        alone = seconds_since(t0);
      }
    }, true);
    ahead = alone;
  } else {
    if (parts > 0)
      parallel_for(parts, [&](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) timed_part(k);
      }, true);
    if (m > 0) {
      const Clock::time_point t0 = Clock::now();
      run_parts(*ahead_work);
      // Spread over the threads; on one it would take up to that many
      // times as long.
      ahead = seconds_since(t0) * std::max(threads, 1);
    }
  }
  if (parts > 0) {
    double sum = 0;
    for (double t : took) sum += t;
    work = sum;
  }
}

}  // namespace quintarel
