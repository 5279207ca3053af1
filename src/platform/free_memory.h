#pragma once
// Memory the process freed, given back to the system.

namespace plq {

// Returns the allocator's free pages (of every thread's arena) to the system: after many
// threads freed much, the process's resident size need not keep it.
void ReleaseFreeMemory() noexcept;

}  // namespace plq
