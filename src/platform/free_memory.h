#pragma once
// Memory the process freed, given back to the system.

namespace plq {

// Returns the allocator's free pages (of every thread's arena) to the system: after many
// threads freed much, the process's resident size need not keep it.
void ReleaseFreeMemory() noexcept;

// Has the allocator give freed memory back as it goes: blocks of 128 KiB or more are mapped
// on their own and unmapped when freed, and a heap returns its free top from 128 KiB on.
// glibc otherwise raises both bounds each time the process frees a large block, after which
// a run of many threads keeps tens of megabytes spread over its heaps that it no longer uses.
void KeepFreedMemorySmall() noexcept;

}  // namespace plq
