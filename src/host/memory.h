// Failed allocations of buffers whose size follows the input. They reach R
// as errors of class "quintarel_memory_error" (host/boundary.h) whose message
// says how much was asked for, where a plain std::bad_alloc says nothing.
#ifndef QUINTAREL_HOST_MEMORY_H
#define QUINTAREL_HOST_MEMORY_H

#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

namespace quintarel {

// An allocation of `bytes` that failed.
class MemoryError : public std::runtime_error {
 public:
  explicit MemoryError(double bytes)
      : std::runtime_error("out of memory"), bytes(bytes) {}
  const double bytes;
};

// v.resize(n), or a MemoryError of n elements' bytes.
template <typename T>
void resize_or_report(std::vector<T>& v, std::size_t n) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    throw MemoryError(static_cast<double>(n) * sizeof(T));
  }
}

// Calls make() and turns its std::bad_alloc into a MemoryError of `bytes`.
template <typename Make>
auto allocate_or_report(double bytes, Make make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    throw MemoryError(bytes);
  }
}

}  // namespace quintarel

#endif
