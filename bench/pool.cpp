// The cost of handing a stage to the pool, which sets how long the calling
// thread works alone first (spawn_after in src/host/parallel.cpp). Runs
// stages of about 200 us of work and reports when the first helper range
// starts after the stage began (the wake-up of an idle helper), and the
// stage's time with the pool against one thread. Build and run with
// bench/pool.sh.
#include <R_ext/Boolean.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/parallel.h"

// Outside R there is no user interrupt to look for (and no R to ask).
extern "C" Rboolean R_ToplevelExec(void (*)(void*), void*) { return TRUE; }

namespace {

typedef std::chrono::steady_clock Clock;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double at(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * (v.size() - 1))];
}

}  // namespace

int main() {
  const int reps = 600;
  const std::size_t items = 1000;
  const auto item_work = std::chrono::nanoseconds(200);
  for (int threads : {1, 2}) {
    quintarel::set_thread_count(threads);
    std::vector<double> wake, total;
    const std::thread::id caller = std::this_thread::get_id();
    for (int r = 0; r < reps; ++r) {
      std::atomic<long> first(-1);
      const Clock::time_point t0 = Clock::now();
      quintarel::parallel_for(items, [&](std::size_t b, std::size_t e) {
        if (std::this_thread::get_id() != caller) {
          long none = -1;
          first.compare_exchange_strong(
              none, std::chrono::duration_cast<std::chrono::nanoseconds>(
                        Clock::now() - t0).count());
        }
        for (std::size_t i = b; i < e; ++i) {
          const Clock::time_point s = Clock::now();
          while (Clock::now() - s < item_work) {
          }
        }
      });
      total.push_back(micros(Clock::now() - t0));
      if (first >= 0) wake.push_back(first / 1000.0);
      // Helpers go idle between stages, as between the calls of a session.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("%d thread(s): stage of ~%.0f us of work: median %.1f us (10%% %.1f)",
                threads, micros(item_work * items), at(total, 0.5), at(total, 0.1));
    if (threads > 1)
      std::printf("; a helper joined %zu of %d stages, its first range %.1f / %.1f / %.1f us "
                  "(10%% / median / 90%%) after the stage began",
                  wake.size(), reps, at(wake, 0.1), at(wake, 0.5), at(wake, 0.9));
    std::printf("\n");
  }
}
