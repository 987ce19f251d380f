// A pool of threads created once per process: threads made and ended for
// every stage (or a thread library that keeps per-call state) cost time and
// memory on every call, which thousands of small calls add up. The pool's
// threads only ever run stage bodies, never the R API.
#include "host/parallel.h"

#include <sched.h>
#include <unistd.h>

#include "host/rcpp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "host/blas_threads.h"
#include "host/interrupt.h"
#include "host/progress.h"

namespace quintarel {

namespace {

typedef std::chrono::steady_clock Clock;

// How long the calling thread works alone before it offers the stage to
// the pool. A waiting helper starts its first range only some tens of
// microseconds after the offer (its wake-up, bench/pool.sh), so a stage of
// less work than that is done sooner without helpers, and two threads only
// pay off from a few times that work (the helper must first wake, then
// halve what is left). Working alone for less than a typical wake-up first
// keeps the small stages on one thread and costs a larger stage at most
// that much of the helper's time.
const Clock::duration spawn_after = std::chrono::microseconds(30);

// The time a range should take: long enough that handing it out (an atomic
// increment, a clock reading) is negligible, short enough that the calling
// thread looks for interrupts promptly and the threads finish together.
const Clock::duration range_target = std::chrono::microseconds(500);

// More threads than this are never started, whatever was asked.
const int max_threads = 256;

int requested_threads = 0;  // set_thread_count(); R's thread only

// Set on a thread while it runs ranges of a stage: a parallel_for called
// from inside a body runs its whole range on that thread.
thread_local bool in_stage = false;

class Stage;

// The stage whose ranges this thread runs, for stage_stopping(); and
// whether this thread is the one that called parallel_for (R's thread).
thread_local Stage* current_stage = nullptr;
thread_local bool stage_caller = false;

int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// How often R's thread, waiting in a stage for the others' ranges to end,
// looks for an interrupt and reports progress.
const Clock::duration idle_poll = std::chrono::milliseconds(20);

// One piece of a body's work offered to the stage's idle threads
// (share_in_stage). Lives in the frame of the thread that offered it, which
// withdraws it and waits for `joined` to reach 0 before returning.
struct SharedWork {
  SharedWork(const RangeBody& body, std::size_t n, std::size_t grain)
      : body(body), n(n), grain(std::max<std::size_t>(grain, 1)), next(0) {}

  // Takes and runs parts until none are left. Returns the exception of a
  // part that threw, after which this thread takes no more parts (the
  // others finish theirs), or null.
  std::exception_ptr run() {
    try {
      for (;;) {
        const std::size_t begin =
            next.fetch_add(grain, std::memory_order_relaxed);
        if (begin >= n) return nullptr;
        body(begin, std::min(n, begin + grain));
      }
    } catch (...) {
      return std::current_exception();
    }
  }

  const RangeBody& body;
  const std::size_t n, grain;
  std::atomic<std::size_t> next;  // first index not handed out yet
  int joined = 0;                 // idle threads running parts (idle_mutex)
  std::exception_ptr error;       // the first exception of theirs (idle_mutex)
};

// One stage, shared by the calling thread and the helpers that join it.
class Stage {
 public:
  Stage(const RangeBody& body, std::size_t n, int parties)
      : body(body), n(n), parties(parties), next(0), stop(false),
        interrupted(false) {}

  // Takes and runs ranges on this thread until none are left or the stage
  // is stopped; after each range, between() says whether to go on. Ranges
  // start at one index and grow or shrink towards range_target, per thread,
  // as the measured time of each range says; they never exceed the thread's
  // share of what is left, so that no thread is left with a long tail.
  template <typename Between>
  void run(Between between) {
    const Working working(*this);
    std::size_t size = 1;
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t begin = next.fetch_add(size, std::memory_order_relaxed);
      if (begin >= n) return;
      const std::size_t end = std::min(n, begin + size);
      const Clock::time_point t0 = Clock::now();
      try {
        body(begin, end);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      const Clock::duration took = Clock::now() - t0;
      if (took < range_target / 2) {
        size *= 2;
      } else if (took > range_target * 2 && size > 1) {
        size /= 2;
      }
      const std::size_t share = (n - std::min(n, end)) / (2 * parties);
      size = std::max<std::size_t>(1, std::min(size, share));
      if (!between()) return;
    }
  }

  // Stops the stage for an exception of a body; the first one is kept.
  void fail(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(error_mutex);
    if (!error) error = e;
    stop.store(true, std::memory_order_relaxed);
  }

  void halt() { stop.store(true, std::memory_order_relaxed); }

  // Waits, once this thread's ranges are done, until no thread of the stage
  // takes ranges any more, running parts of the work they offer meanwhile.
  // R's thread (`caller`) wakes every idle_poll to look for an interrupt,
  // which stops the stage, and to report progress.
  void idle(bool caller) {
    std::unique_lock<std::mutex> lock(idle_mutex);
    while (working > 0) {
      if (SharedWork* open = open_offer()) {
        SharedWork& work = *open;
        ++work.joined;
        lock.unlock();
        const std::exception_ptr error = work.run();
        lock.lock();
        if (error && !work.error) work.error = error;
        if (--work.joined == 0) shared_left.notify_all();
        continue;
      }
      ++waiting;
      if (!caller) {
        idle_wake.wait(lock);
        --waiting;
        continue;
      }
      idle_wake.wait_for(lock, idle_poll);
      --waiting;
      lock.unlock();
      if (stop.load(std::memory_order_relaxed)) {
        // Stopped already: the others are leaving their windows.
      } else if (interrupt_pending()) {
        interrupted.store(true);
        halt();
      } else {
        try {
          Progress::poll();
        } catch (...) {
          fail(std::current_exception());
        }
      }
      lock.lock();
    }
  }

  // share_in_stage() on a thread of this stage. Several threads may have
  // work on offer at once (two chains' windows solved ahead, the next
  // block's moments beside them): an idle thread takes parts of the oldest
  // offer that has parts left, then of the next.
  void share(std::size_t n, std::size_t grain, const RangeBody& body) {
    SharedWork work(body, n, grain);
    {
      std::lock_guard<std::mutex> lock(idle_mutex);
      offers.push_back(&work);
    }
    idle_wake.notify_all();
    std::exception_ptr error = work.run();
    {
      std::unique_lock<std::mutex> lock(idle_mutex);
      offers.erase(std::find(offers.begin(), offers.end(), &work));
      shared_left.wait(lock, [&] { return work.joined == 0; });
      if (!error) error = work.error;
    }
    if (error) std::rethrow_exception(error);
  }

  // Whether a thread of the stage waits for work (a hint, read without the
  // lock): a range offered now would find a taker.
  bool someone_waits() const {
    return waiting.load(std::memory_order_relaxed) > 0;
  }

  const RangeBody& body;
  const std::size_t n;
  const std::size_t parties;         // threads that may take part, at most
  std::atomic<std::size_t> next;     // first index not handed out yet
  std::atomic<bool> stop;            // no new ranges or windows
  std::atomic<bool> interrupted;     // R's thread saw a user interrupt
  std::mutex error_mutex;
  std::exception_ptr error;          // the first exception of a body

 private:
  // Counts the thread among those taking ranges for as long as it lives.
  struct Working {
    explicit Working(Stage& s) : s(s) {
      std::lock_guard<std::mutex> lock(s.idle_mutex);
      ++s.working;
    }
    ~Working() {
      std::lock_guard<std::mutex> lock(s.idle_mutex);
      if (--s.working == 0) s.idle_wake.notify_all();
    }
    Stage& s;
  };

  // The first offer with parts left, or null; under idle_mutex.
  SharedWork* open_offer() const {
    for (SharedWork* w : offers)
      if (w->next.load(std::memory_order_relaxed) < w->n) return w;
    return nullptr;
  }

  std::mutex idle_mutex;             // guards the three members below
  std::condition_variable idle_wake; // work offered, or no one works
  std::condition_variable shared_left;  // an idle thread left an offer
  int working = 0;                   // threads taking ranges
  std::vector<SharedWork*> offers;   // the work on offer, oldest first
  // Threads waiting in idle() for an offer or the stage's end (changed
  // under idle_mutex, read without it by someone_waits).
  std::atomic<int> waiting{0};
};

// The helpers. A stage is offered to a number of them; each that wakes in
// time joins it, and the stage is withdrawn (and its joined helpers waited
// for) before the calling thread returns, so no helper ever sees a stage
// whose frame is gone.
class Pool {
 public:
  Pool() : stage(nullptr), seats(0), inside(0), generation(0),
           stopping(false), owner(getpid()) {}

  // Ends the threads; run when the library is unloaded or the process
  // exits, when no stage is running.
  ~Pool() {
    // A forked child has only the thread that forked: the pool's threads do
    // not exist there and cannot be joined.
    if (getpid() != owner) {
      for (std::thread& t : threads) t.detach();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }

  bool forked() const { return getpid() != owner; }

  // Offers the stage to `helpers` threads, starting threads the pool lacks.
  void offer(Stage& s, int helpers) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      while (static_cast<int>(threads.size()) < helpers) {
        try {
          threads.emplace_back(&Pool::work, this);
        } catch (const std::exception&) {
          break;  // no thread or no memory: the stage runs on those there are
        }
      }
      stage = &s;
      seats = std::min<int>(helpers, static_cast<int>(threads.size()));
      ++generation;
    }
    wake.notify_all();
  }

  // Withdraws the stage and waits until every helper that joined it has
  // left it.
  void withdraw() {
    std::unique_lock<std::mutex> lock(mutex);
    stage = nullptr;
    seats = 0;
    if (inside.load() == 0) return;
    // The helpers are finishing their last ranges, a fraction of
    // range_target; a short spin avoids a sleep and a wake-up.
    lock.unlock();
    const Clock::time_point until = Clock::now() + range_target;
    while (inside.load() != 0 && Clock::now() < until) std::this_thread::yield();
    lock.lock();
    left.wait(lock, [this] { return inside.load() == 0; });
  }

 private:
  void work() {
    in_stage = true;
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] {
        return stopping || (stage != nullptr && seats > 0 && generation != seen);
      });
      if (stopping) return;
      seen = generation;
      --seats;
      inside.fetch_add(1);
      Stage* s = stage;
      lock.unlock();
      blas_single_thread_here();
      current_stage = s;
      s->run([] { return true; });
      s->idle(false);
      current_stage = nullptr;
      lock.lock();
      if (inside.fetch_sub(1) == 1) left.notify_all();
    }
  }

  std::mutex mutex;                 // guards everything below but `threads`'
  std::condition_variable wake;     // elements, which only their thread uses
  std::condition_variable left;     // a helper left the stage
  std::vector<std::thread> threads;
  Stage* stage;                     // the stage on offer, or none
  int seats;                        // helpers the stage may still take
  std::atomic<int> inside;          // helpers running the stage's ranges
  std::uint64_t generation;         // stages offered so far
  bool stopping;                    // the threads are to end
  const pid_t owner;                // the process whose threads these are
};

// The pool lives as long as the library: made at the first stage that
// wants helpers, ended when the library is unloaded. In a forked child the
// parent's pool is left as it is and a new one made.
struct PoolHolder {
  Pool* pool = nullptr;
  ~PoolHolder() { delete pool; }
  Pool& get() {
    if (pool == nullptr) {
      pool = new Pool();
    } else if (pool->forked()) {
      pool = new Pool();  // the parent's threads do not exist here
    }
    return *pool;
  }
};

PoolHolder holder;

// Marks the calling thread as running `stage` for as long as it lives.
struct InStage {
  explicit InStage(Stage* stage) {
    in_stage = true;
    current_stage = stage;
    stage_caller = true;
  }
  ~InStage() {
    in_stage = false;
    current_stage = nullptr;
    stage_caller = false;
  }
};

}  // namespace

void set_thread_count(int threads) { requested_threads = threads; }

int thread_count() {
  int threads = requested_threads;
  if (threads <= 0) {
    const char* v = std::getenv("RCPP_PARALLEL_NUM_THREADS");
    const long from_env = v ? std::strtol(v, nullptr, 10) : 0;
    threads = from_env > 0 ? static_cast<int>(std::min<long>(from_env, max_threads))
                           : processors();
  }
  return std::min(threads, max_threads);
}

namespace {

// A parallel_for inside a running stage: this thread runs the whole range,
// in pieces that grow towards range_target as in Stage::run, and reads the
// stage's stop flag between them. A whole nested range can be seconds of
// work (the moments of the next block, computed beside the decompositions);
// a stopping stage ends it by the exception an interrupt raises, which the
// stage keeps only if no error stopped it first.
//
// Where a thread of the stage waits for work, the range is offered to the
// waiting threads instead (Stage::share), in pieces of a fixed share of it:
// the indices of a parallel_for are independent and may run on any thread,
// so a stage whose last long part is one block's moments (a single row
// segment at large orders) ends when the threads have shared them, not
// when one thread has done them all. The pieces read the stop flag as
// above.
void run_nested(std::size_t n, const RangeBody& body) {
  Stage* s = current_stage;
  std::size_t begin = 0, size = 1;
  while (begin < n) {
    if (s != nullptr && stage_stopping())
      throw Rcpp::internal::InterruptedException();
    if (s != nullptr && n - begin >= 2 && s->someone_waits()) {
      const std::size_t from = begin, left = n - begin;
      const std::size_t grain = std::max<std::size_t>(
          1, left / (4 * std::max<std::size_t>(s->parties, 1)));
      s->share(left, grain, [&](std::size_t b, std::size_t e) {
        if (!s->stop.load(std::memory_order_relaxed)) body(from + b, from + e);
      });
      if (s->stop.load(std::memory_order_relaxed))
        throw Rcpp::internal::InterruptedException();
      return;
    }
    const std::size_t end = std::min(n, begin + size);
    const Clock::time_point t0 = Clock::now();
    body(begin, end);
    const Clock::duration took = Clock::now() - t0;
    if (took < range_target / 2) {
      size *= 2;
    } else if (took > range_target * 2 && size > 1) {
      size /= 2;
    }
    begin = end;
  }
}

}  // namespace

void parallel_for(std::size_t n, const RangeBody& body, bool long_ranges) {
  if (n == 0) return;
  const BlasSingleThread blas;
  if (in_stage) {
    run_nested(n, body);
    return;
  }
  // Long ranges take every thread even when there are fewer ranges than
  // threads: those left without one wait for the stage's end and take the
  // parts of a window's work the others offer (share_in_stage).
  const int threads =
      long_ranges ? thread_count()
                  : (n > 1 ? std::min<std::size_t>(thread_count(), n) : 1);
  Stage stage(body, n, threads);
  const InStage marker(&stage);
  bool interrupted = false;
  Pool* pool = nullptr;
  const Clock::time_point start = Clock::now();
  if (long_ranges && threads > 1) {
    pool = &holder.get();
    pool->offer(stage, threads - 1);
  }
  stage.run([&] {
    if (interrupt_pending()) {
      interrupted = true;
      stage.halt();
      return false;
    }
    try {
      Progress::poll();
    } catch (...) {
      stage.fail(std::current_exception());
      return false;
    }
    if (pool == nullptr && threads > 1 && Clock::now() - start >= spawn_after) {
      pool = &holder.get();
      pool->offer(stage, threads - 1);
    }
    return true;
  });
  if (pool != nullptr) stage.idle(true);
  if (pool != nullptr) pool->withdraw();
  if (stage.error) std::rethrow_exception(stage.error);
  if (interrupted || stage.interrupted.load())
    throw Rcpp::internal::InterruptedException();
}

void share_in_stage(std::size_t n, std::size_t grain,
                    const RangeBody& body) {
  Stage* s = current_stage;
  if (n == 0) return;
  if (s == nullptr || s->parties < 2 || n <= grain) {
    body(0, n);
    return;
  }
  s->share(n, grain, body);
}

bool stage_stopping() {
  Stage* s = current_stage;
  if (s == nullptr) {
    interruption_point();
    Progress::poll();
    return false;
  }
  if (s->stop.load(std::memory_order_relaxed)) return true;
  if (stage_caller) {
    if (interrupt_pending()) {
      s->interrupted.store(true);
      s->halt();
      return true;
    }
    // A long jump out of the report is an exception of the body, which
    // ends the stage like any other.
    Progress::poll();
  }
  return false;
}

}  // namespace quintarel
