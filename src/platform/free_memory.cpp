#include "platform/free_memory.h"

#include <malloc.h>

namespace plq {

void ReleaseFreeMemory() noexcept {
  malloc_trim(0);
}

void KeepFreedMemorySmall() noexcept {
  constexpr int kBound = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kBound);
  mallopt(M_TRIM_THRESHOLD, kBound);
}

}  // namespace plq
