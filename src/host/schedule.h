// The schedule of a stage that runs beside the moments of the next block of
// windows: shared by the eigen stages and the regression.
#ifndef QUINTAREL_HOST_SCHEDULE_H
#define QUINTAREL_HOST_SCHEDULE_H

#include <cstddef>
#include <functional>

namespace quintarel {

// A block stage's schedule beside the moments of the next block (the
// sinks' consume_ahead in moments/driver.h), from the costs it measured on
// earlier blocks. The sink's work on a block is a number of independent
// parts (its chains, each sequential); either the parts run on the threads first and
// the next block's moments after, spread over the threads as well, or the
// moments are one more part, taken by one thread while the others take the
// block's parts, and by the thread that finishes first the parts left. The
// second keeps every thread busy where the parts are few or the moments
// short, and keeps each block's moments on one core: spread over the
// threads, the moments passes write neighbouring elements of every
// window's matrix from different cores, so that at small orders a pass
// takes twice its time on one thread. Either way every window gets the
// same numbers; only the schedule differs.
class AheadSchedule {
 public:
  typedef std::function<void(std::size_t)> Part;

  // Runs part(k) for every k < parts (none: the moments alone) and the next
  // block's moments (`ahead`; null for the last block: the parts alone),
  // beside or after the parts, and records how long each took. The parts
  // must be independent of each other and of `ahead`; on R's thread.
  void run(std::size_t parts, int threads, const Part& part,
           const std::function<void()>* ahead);

 private:
  // Whether the moments should run beside `parts` parts on `threads`.
  bool beside(std::size_t parts, int threads) const;

  // Thread-seconds of one block's parts, and seconds of one block's moments
  // on one thread; 0 until measured.
  double work = 0, ahead = 0;
};

}  // namespace quintarel

#endif
