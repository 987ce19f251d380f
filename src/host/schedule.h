// The schedule of a stage that runs beside the moments of the next block of
// windows: shared by the eigen stages and the regression.
#ifndef QUINTAREL_HOST_SCHEDULE_H
#define QUINTAREL_HOST_SCHEDULE_H

#include <cstddef>
#include <functional>

namespace quintarel {

// Work made of independent parts: run(k) for every k < count, in any order
// and on any thread, none calling the R API.
struct StageParts {
  std::size_t count = 0;
  std::function<void(std::size_t)> run;
};

// Runs every part on the package's threads and returns when all have
// finished; a single part runs on the calling thread, where the parallel
// stages it starts itself get every thread. On R's thread.
void run_parts(const StageParts& parts);

// A block stage's schedule beside the moments of the next block (the
// sinks' consume_ahead in moments/driver.h), from the costs it measured on
// earlier blocks. The sink's work on a block is a number of independent
// parts (its chains, each sequential), and so are the next block's moments
// (row segments, each writing windows of its own). Moments of several parts
// join the block's parts in one stage, moments first, so that every thread
// takes whichever is left. Moments of a single part either run after the
// block's parts, spread over the threads, or beside them as one more part,
// taken by one thread while the others take the block's parts, and by the
// thread that finishes first the parts left. The second keeps every thread
// busy where the parts are few or the moments short, and keeps the moments
// on one core: spread over the threads, a moments pass writes neighbouring
// elements of every window's matrix from different cores, so that at small
// orders it takes twice its time on one thread. Every window gets the same
// numbers whichever way; only the schedule differs.
class AheadSchedule {
 public:
  typedef std::function<void(std::size_t)> Part;

  // Runs part(k) for every k < parts (none: the moments alone) and the next
  // block's moments (`ahead`; null for the last block: the parts alone),
  // beside or after the parts, and records how long each took. The parts
  // must be independent of each other and of `ahead`; on R's thread.
  void run(std::size_t parts, int threads, const Part& part,
           const StageParts* ahead);

 private:
  // Whether moments of one part should run beside `parts` parts on
  // `threads`.
  bool beside(std::size_t parts, int threads) const;

  // Thread-seconds of one block's parts, and seconds of one block's moments
  // on one thread; 0 until measured.
  double work = 0, ahead = 0;
};

}  // namespace quintarel

#endif
