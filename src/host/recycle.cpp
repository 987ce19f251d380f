/*
 * Parks at most one buffer per slot between calls, moved out by a take and in by a give-back under
 * one lock.
 */
#include "host/recycle.h"

#include <mutex>
#include <utility>

namespace quintarel {

namespace {

std::mutex recycled_lock;
std::vector<double> recycled[static_cast<std::size_t>(Recycled::count)];

}  // namespace

std::vector<double> take_recycled(Recycled slot) {
  std::lock_guard<std::mutex> hold(recycled_lock);
  // The move empties the slot, so a second take before a give-back gets an empty vector.
  return std::move(recycled[static_cast<std::size_t>(slot)]);
}

void give_back(Recycled slot, std::vector<double>&& buffer) {
  std::lock_guard<std::mutex> hold(recycled_lock);
  std::vector<double>& kept = recycled[static_cast<std::size_t>(slot)];
  if (buffer.capacity() * sizeof(double) > recycled_bytes_max) {
    // Swapping with a temporary frees the memory here; clear() would keep the capacity.
    std::vector<double>().swap(buffer);
    return;
  }
  kept = std::move(buffer);
}

}  // namespace quintarel
