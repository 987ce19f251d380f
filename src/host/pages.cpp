/*
 * Prepares large result buffers for their first write, by a hint to the kernel and by a parallel
 * pass over the pages that leaves the values unchanged.
 */
#include "host/pages.h"
#include "host/parallel.h"

#include <algorithm>
#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quintarel {

void advise_huge_pages(void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t huge = std::uintptr_t(1) << 21;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin);
  // Rounds the start up and the end down to 2 MiB: 4 MiB starting at address 3 MiB leaves 4 to 6
  // MiB, one huge page.
  const std::uintptr_t lo = (first + huge - 1) & ~(huge - 1);
  const std::uintptr_t hi = (first + bytes) & ~(huge - 1);
  // Only whole huge pages: the memory around them belongs to the allocator.
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}

void touch_pages(double* begin, std::size_t n) {
  const std::size_t page = 4096 / sizeof(double);
  const std::size_t piece = (std::size_t(1) << 21) / sizeof(double);
  const std::size_t pieces = (n + piece - 1) / piece;
  if (pieces < 2) return;
  parallel_for(pieces, [&](std::size_t b, std::size_t e) {
    const std::size_t end = std::min(n, e * piece);
    // Volatile keeps the compiler from dropping a store of the value just read.
    for (std::size_t i = b * piece; i < end; i += page) {
      volatile double* at = begin + i;
      *at = *at;
    }
  }, true);
}

}  // namespace quintarel
