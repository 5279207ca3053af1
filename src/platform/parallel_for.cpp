#include "platform/parallel_for.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace plq {

namespace {

// The process's own cgroup v2 folder ("0::/path" in /proc/self/cgroup).
std::string CgroupFolder() {
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
  return {};
}

}  // namespace

unsigned CoresOfQuota(const std::string& cpuMax) {
  std::istringstream in(cpuMax);
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
  long long q = 0;
  try {
    std::size_t used = 0;
    q = std::stoll(quota, &used);
    if (used != quota.size() || q <= 0) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  return static_cast<unsigned>(std::min<long long>((q + period - 1) / period, 1 << 16));
}

unsigned UsableCores() {
  unsigned cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  // The quota of the process's cgroup and of those above it: the smallest counts.
  std::string folder = CgroupFolder();
  while (!folder.empty() && folder != "/sys/fs/cgroup") {
    std::ifstream in(folder + "/cpu.max");
    std::string text;
    if (in && std::getline(in, text))
      if (const unsigned allowed = CoresOfQuota(text); allowed > 0)
        cores = std::min(cores, allowed);
    folder = folder.substr(0, folder.find_last_of('/'));
  }
  return std::max(1u, cores);
}

void ParallelFor(std::size_t count, unsigned workers,
                 const std::function<void(std::size_t index)>& body) {
  const std::size_t threads = std::min<std::size_t>(std::max(1u, workers), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::size_t failedAt = count;
  std::exception_ptr failure;
  const auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        body(i);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (i < failedAt) {
          failedAt = i;
          failure = std::current_exception();
        }
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked for: the ones there are do the work.
  }
  work();
  for (auto& thread : helpers) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace plq
