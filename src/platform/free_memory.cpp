#include "platform/free_memory.h"

#include <malloc.h>

// Under AddressSanitizer every block comes from the sanitizer's own allocator, and glibc's
// heap is never set up: its trim would then set it up from several threads at once.
#if defined(__SANITIZE_ADDRESS__)
#define PLQ_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLQ_OWN_ALLOCATOR 1
#endif
#endif

namespace plq {

void ReleaseFreeMemory() noexcept {
#ifndef PLQ_OWN_ALLOCATOR
  malloc_trim(0);
#endif
}

void KeepFreedMemorySmall() noexcept {
#ifndef PLQ_OWN_ALLOCATOR
  constexpr int kBound = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kBound);
  mallopt(M_TRIM_THRESHOLD, kBound);
#endif
}

}  // namespace plq
