#include "util/allocator.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvanta {

namespace {

constexpr int kArenas = 4;
constexpr int kLargeBlockBytes = 128 * 1024;

}  // namespace

void tune_allocator() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, kArenas);
  // Fixed: the library would otherwise raise it each time a mapped block is freed.
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

void give_back_free_memory() {
#if defined(__GLIBC__)
  // One walk at a time: a walk holds each arena's lock in turn, and a second one started meanwhile
  // would find little left to give back while every allocating thread waits behind both.
  static std::atomic<bool> walking{false};
  if (walking.exchange(true, std::memory_order_acquire)) return;
  malloc_trim(0);
  walking.store(false, std::memory_order_release);
#endif
}

}  // namespace korvanta
