#pragma once
// Work spread over the cores this process may use.
#include <cstddef>
#include <functional>
#include <string>

namespace plq {

// The cores this process may use: those of its CPU affinity mask, fewer when its cgroup's
// CPU quota ("cpu.max") allows less; at least 1.
unsigned UsableCores();

// The cores a cgroup v2 "cpu.max" text ("QUOTA PERIOD", or "max PERIOD") allows, rounded
// up; 0 for no limit or a text that is not one.
unsigned CoresOfQuota(const std::string& cpuMax);

// Calls `body` for every index below `count`, on up to `workers` threads (the calling one
// among them). After a call throws, no further index is started; once the started ones
// ended, the exception of the lowest index that threw is rethrown.
void ParallelFor(std::size_t count, unsigned workers,
                 const std::function<void(std::size_t index)>& body);

}  // namespace plq
