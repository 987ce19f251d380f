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

}  // namespace quintarel

#endif
