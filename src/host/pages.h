// Large results are written once, by worker threads, right after R allocates
// them; on Linux every first touch of a 4 KiB page is a fault, and in a
// virtual machine a fault costs microseconds. Asking for transparent huge
// pages turns 512 faults into one. A hint only: where it is unsupported or
// refused, nothing changes.
#ifndef QUINTAREL_HOST_PAGES_H
#define QUINTAREL_HOST_PAGES_H

#include <cstddef>

namespace quintarel {

// Advises the kernel to back the whole 2 MiB pages inside [begin, begin +
// bytes) with huge pages. Call it before the memory is first written.
void advise_huge_pages(void* begin, std::size_t bytes);

// Writes each page of the n doubles at `begin` once, leaving its values,
// the pages spread over the threads in pieces that end at huge-page
// boundaries (inside a stage, on the calling thread alone, as parallel_for
// runs). A stage that writes fresh memory in an order that puts its first
// pages on one thread (the moments write every window's diagonal before
// the rest) would otherwise take every fault, a 2 MiB clear each with huge
// pages, on that thread while the others wait. The memory must not be
// written by another thread meanwhile.
void touch_pages(double* begin, std::size_t n);

}  // namespace quintarel

#endif
