#include "platform/free_memory.h"

#include <malloc.h>

namespace plq {

void ReleaseFreeMemory() noexcept {
  malloc_trim(0);
}

}  // namespace plq
