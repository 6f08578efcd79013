#include "util/allocator.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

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
  malloc_trim(0);
#endif
}

}  // namespace korvanta
