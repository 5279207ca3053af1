#include "packages/parallel_staging.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "packages/staging.h"
#include "platform/parallel_for.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {

namespace {

// How often the waiting thread lets the window breathe.
constexpr auto kEventInterval = std::chrono::milliseconds(30);

// Thrown inside a worker whose module's lines will never be shown.
struct Stopped {};

// What one module's unpacking showed: the log in its own document (with the run log's
// fonts), and the latest gauge and step, which the calling thread passes on while the
// module has its turn.
class ModuleHost : public RunHost {
 public:
  ModuleHost(const LogDocument& runLog, const std::atomic<bool>& stop) : stop_(stop) {
    log_.headFont = runLog.headFont;
    log_.titleFont = runLog.titleFont;
    log_.textInfFont = runLog.textInfFont;
    log_.textErrFont = runLog.textErrFont;
    log_.textDefFont = runLog.textDefFont;
    log_.plainText = runLog.plainText;
  }

  LogDocument& Log() override { return log_; }
  void SetGaugeRange(std::int64_t min, std::int64_t max) override {
    std::lock_guard lock(mutex_);
    gauge_.range = {min, max};
  }
  void SetGaugePosition(std::int64_t position) override {
    if (stop_) throw Stopped{};
    std::lock_guard lock(mutex_);
    gauge_.position = position;
  }
  void ProcessEvents() override {}
  void SetBusy(bool) override {}
  void ShowError(const std::string&, const std::string&) override {}
  void StepProgress(StepKind kind, const std::string& what, std::int64_t done,
                    std::int64_t total) override {
    std::lock_guard lock(mutex_);
    gauge_.step = Step{kind, what, done, total};
  }
  void StepEnded() override {
    std::lock_guard lock(mutex_);
    gauge_.stepEnded = true;
  }

  // Passes the latest gauge and step on to the host.
  void ShowGauge(RunHost& host) {
    Gauge now;
    {
      std::lock_guard lock(mutex_);
      now = gauge_;
    }
    if (now.range && now.range != shown_.range)
      host.SetGaugeRange(now.range->first, now.range->second);
    if (now.position && now.position != shown_.position) host.SetGaugePosition(*now.position);
    // A step that ended before its turn still shows where it got to, then ends.
    if (now.step && now.step != shown_.step)
      host.StepProgress(now.step->kind, now.step->what, now.step->done, now.step->total);
    if (now.stepEnded && !shown_.stepEnded) host.StepEnded();
    shown_ = now;
  }

  // Appends the module's log to `runLog` run by run, as the module wrote it.
  void ShowLog(LogDocument& runLog) const {
    const auto& paragraphs = log_.Paragraphs();
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      const Paragraph& p = paragraphs[i];
      const bool open = i + 1 == paragraphs.size() && log_.IsOpen();
      for (std::size_t r = 0; r < p.runs.size(); ++r)
        runLog.AddText(p.runs[r].text, p.runs[r].font, p.bullet, r + 1 == p.runs.size() && !open);
    }
  }

 private:
  struct Step {
    StepKind kind;
    std::string what;
    std::int64_t done, total;
    bool operator==(const Step&) const = default;
  };
  struct Gauge {
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    std::optional<std::int64_t> position;
    std::optional<Step> step;  // the latest
    bool stepEnded = false;
  };

  const std::atomic<bool>& stop_;
  LogDocument log_;
  std::mutex mutex_;
  Gauge gauge_, shown_;
};

struct Slot {
  std::unique_ptr<ModuleHost> host;
  std::exception_ptr failure;
  bool done = false;
};

}  // namespace

unsigned UnpackWorkers() {
  return UsableCores();
}

void StagePackages(const std::vector<ModuleDescriptor>& modules, const SharedSettings& settings,
                   RunHost& host, unsigned workers,
                   const std::function<void(const ModuleDescriptor&)>& staged,
                   const SourceManifest* manifest) {
  // A step's error becomes the failure of its module.
  auto failingAs = [](const ModuleDescriptor& module, const auto& step) {
    try {
      step();
    } catch (const Error& e) {
      throw StageFailure(module, e.what());
    }
  };
  if (workers <= 1 || modules.size() <= 1) {
    for (const auto& module : modules) {
      failingAs(module, [&] { StagePackage(module, settings, host, manifest); });
      failingAs(module, [&] { staged(module); });
    }
    return;
  }

  // Workers take modules in list order, at most `ahead` past the one whose turn it is, so
  // that finished modules waiting for their turn keep little memory.
  const std::size_t ahead = 2 * static_cast<std::size_t>(workers);
  std::vector<Slot> slots(modules.size());
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, turn = 0;
  // Blocks with the same name share a staging folder: as in a serial run, a later one is
  // unpacked only once the earlier one's script was collected.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> sameNameBefore(modules.size(), kNone);
  {
    std::unordered_map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < modules.size(); ++i) {
      auto [at, added] = last.try_emplace(modules[i].Name, i);
      if (!added) sameNameBefore[i] = std::exchange(at->second, i);
    }
  }
  const auto mayTake = [&](std::size_t index) {
    return index < turn + ahead && (sameNameBefore[index] == kNone || sameNameBefore[index] < turn);
  };

  auto work = [&] {
    for (;;) {
      std::size_t index;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next >= modules.size() || mayTake(next); });
        if (stop || next >= modules.size()) return;
        index = next++;
      }
      Slot& slot = slots[index];
      try {
        StagePackage(modules[index], settings, *slot.host, manifest);
      } catch (const Stopped&) {
      } catch (...) {
        slot.failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        slot.done = true;
      }
      changed.notify_all();
    }
  };

  for (auto& slot : slots) slot.host = std::make_unique<ModuleHost>(host.Log(), stop);
  std::vector<std::thread> threads;
  const unsigned count = static_cast<unsigned>(std::min<std::size_t>(workers, modules.size()));
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(work);
  auto stopWorkers = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (auto& thread : threads) thread.join();
    threads.clear();
  };

  try {
    while (turn < modules.size()) {
      Slot& slot = slots[turn];
      for (;;) {
        {
          std::unique_lock lock(mutex);
          if (changed.wait_for(lock, kEventInterval, [&] { return slot.done; })) break;
        }
        slot.host->ShowGauge(host);
        host.ProcessEvents();
      }
      slot.host->ShowGauge(host);
      slot.host->ShowLog(host.Log());
      if (slot.failure) failingAs(modules[turn], [&] { std::rethrow_exception(slot.failure); });
      slot.host.reset();
      failingAs(modules[turn], [&] { staged(modules[turn]); });
      {
        std::lock_guard lock(mutex);
        ++turn;
      }
      changed.notify_all();  // the workers may go further ahead
    }
  } catch (...) {
    stopWorkers();
    throw;
  }
  stopWorkers();
  // What the workers freed stays with their threads' heaps; the long installation that
  // follows should not carry it.
  malloc_trim(0);
}

}  // namespace plq
