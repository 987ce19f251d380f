// Work buffers that one call hands on to the next. A buffer of tens of MiB
// that is freed at the end of a call goes back to the system (glibc maps
// allocations that large on their own), so the next call pays the kernel's
// page faults and zeroing again: for many calls of a few hundred windows,
// a fifth of their time. Keeping the last call's buffers saves that, at the
// price of holding them between calls; past `recycled_bytes_max` a buffer
// is let go as before, so a large call does not pin its memory.
//
// Only R's thread takes and returns buffers (a stage is made and ended
// there); the lock keeps that safe should a routine ever run elsewhere.
#ifndef QUINTAREL_HOST_RECYCLE_H
#define QUINTAREL_HOST_RECYCLE_H

#include <cstddef>
#include <vector>

namespace quintarel {

// What is kept between calls, in bytes per buffer.
constexpr std::size_t recycled_bytes_max = std::size_t(32) << 20;

// The buffers of a kind of stage. Their contents are whatever the last call
// left: a user overwrites what it reads.
enum class Recycled : std::size_t {
  leading_matrices_a, leading_matrices_b,
  regression_products_a, regression_products_b,
  count
};

std::vector<double> take_recycled(Recycled slot);
void give_back(Recycled slot, std::vector<double>&& buffer);

}  // namespace quintarel

#endif
