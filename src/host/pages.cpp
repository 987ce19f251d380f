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
  const std::uintptr_t huge = std::uintptr_t(1) << 21, page = 4096;
  // Pieces end at huge-page boundaries, so that no two threads fault the
  // same huge page: the second would wait while the first clears it.
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t last = first + n * sizeof(double);
  const std::uintptr_t lo = first & ~(huge - 1);
  const std::size_t pieces =
      static_cast<std::size_t>((last - lo + huge - 1) / huge);
  if (pieces < 2) return;
  parallel_for(pieces, [&](std::size_t b, std::size_t e) {
    const std::uintptr_t from = std::max(first, lo + b * huge);
    const std::uintptr_t to = std::min(last, lo + e * huge);
    // A compare-and-swap of zero for zero changes no value and, on x86,
    // faults for writing at once (the processor writes even where the
    // comparison fails); a read first would map the zero page and fault a
    // second time. Elsewhere a failed swap only reads, as before.
    for (std::uintptr_t at = from; at < to; at += page) {
      std::uint64_t zero = 0;
      __atomic_compare_exchange_n(reinterpret_cast<std::uint64_t*>(at), &zero,
                                  std::uint64_t(0), false, __ATOMIC_RELAXED,
                                  __ATOMIC_RELAXED);
    }
  }, true);
}

}  // namespace quintarel
