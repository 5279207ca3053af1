#include "packages/parallel_staging.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

#include "packages/staging.h"
#include "platform/free_memory.h"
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
    TakeLogFonts(log_, runLog);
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
  void ShowLog(LogDocument& runLog) const { AppendLog(log_, runLog); }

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
  bool released = false;  // its package is here: it may be unpacked
  bool done = false;
};

// A step's error becomes the failure of its module.
template <typename Step>
void FailingAs(const ModuleDescriptor& module, const Step& step) {
  try {
    step();
  } catch (const Error& e) {
    throw StageFailure(module, e.what());
  }
}

}  // namespace

struct PackageStager::Shared {
  std::vector<Slot> slots;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, turn = 0;
  // Blocks with the same name share a staging folder: as in a serial run, a later one is
  // unpacked only once the earlier one's script was collected.
  std::vector<std::size_t> sameNameBefore;
  std::vector<std::thread> threads;
};

void TakeLogFonts(LogDocument& document, const LogDocument& runLog) {
  document.headFont = runLog.headFont;
  document.titleFont = runLog.titleFont;
  document.textInfFont = runLog.textInfFont;
  document.textErrFont = runLog.textErrFont;
  document.textDefFont = runLog.textDefFont;
  document.plainText = runLog.plainText;
}

void AppendLog(const LogDocument& from, LogDocument& to) {
  const auto& paragraphs = from.Paragraphs();
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const Paragraph& p = paragraphs[i];
    const bool open = i + 1 == paragraphs.size() && from.IsOpen();
    for (std::size_t r = 0; r < p.runs.size(); ++r)
      to.AddText(p.runs[r].text, p.runs[r].font, p.bullet, r + 1 == p.runs.size() && !open);
  }
}

unsigned UnpackWorkers() {
  return UsableCores();
}

PackageStager::PackageStager(std::vector<ModuleDescriptor> modules, const SharedSettings& settings,
                             const LogDocument& runLog, unsigned workers,
                             const SourceManifest* manifest)
    : modules_(std::move(modules)), settings_(settings), manifest_(manifest) {
  // Many threads unpack and install at once from here on; what they free must not stay with
  // their heaps.
  KeepFreedMemorySmall();
  if (workers <= 1 || modules_.size() <= 1) return;  // each module unpacks at its turn
  shared_ = std::make_unique<Shared>();
  Shared* const shared = shared_.get();
  Shared& sh = *shared;
  sh.slots.resize(modules_.size());
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  sh.sameNameBefore.assign(modules_.size(), kNone);
  {
    std::unordered_map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
      auto [at, added] = last.try_emplace(modules_[i].Name, i);
      if (!added) sh.sameNameBefore[i] = std::exchange(at->second, i);
    }
  }
  // Workers take modules in list order, at most `ahead` past the one whose turn it is, so
  // that finished modules waiting for their turn keep little memory.
  const std::size_t ahead = 2 * static_cast<std::size_t>(workers);
  const auto mayTake = [shared, ahead](std::size_t index) {
    const Shared& sh = *shared;
    return sh.slots[index].released && index < sh.turn + ahead &&
           (sh.sameNameBefore[index] == kNone || sh.sameNameBefore[index] < sh.turn);
  };
  auto work = [this, shared, mayTake] {
    Shared& sh = *shared;
    for (;;) {
      std::size_t index;
      {
        std::unique_lock lock(sh.mutex);
        sh.changed.wait(lock,
                        [&] { return sh.stop || sh.next >= modules_.size() || mayTake(sh.next); });
        if (sh.stop || sh.next >= modules_.size()) return;
        index = sh.next++;
      }
      Slot& slot = sh.slots[index];
      try {
        StagePackage(modules_[index], settings_, *slot.host, manifest_);
      } catch (const Stopped&) {
      } catch (...) {
        slot.failure = std::current_exception();
      }
      // What the package's unpacking freed goes back before the next one grows this
      // thread's heap again.
      ReleaseFreeMemory();
      {
        std::lock_guard lock(sh.mutex);
        slot.done = true;
      }
      sh.changed.notify_all();
    }
  };
  for (auto& slot : sh.slots) slot.host = std::make_unique<ModuleHost>(runLog, sh.stop);
  const unsigned count = static_cast<unsigned>(std::min<std::size_t>(workers, modules_.size()));
  try {
    for (unsigned i = 0; i < count; ++i) sh.threads.emplace_back(work);
  } catch (...) {
    Stop();
    throw;
  }
}

PackageStager::~PackageStager() {
  Stop();
}

void PackageStager::Stop() noexcept {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->changed.notify_all();
  for (auto& thread : shared_->threads) thread.join();
  shared_->threads.clear();
}

void PackageStager::Release(std::size_t index) {
  if (!shared_ || index >= modules_.size()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->slots[index].released = true;
  }
  shared_->changed.notify_all();
}

void PackageStager::Finish(RunHost& host, const Staged& staged) {
  ShowUpTo(host, modules_.size(), staged);
  Stop();
  // What the unpacking freed stays with the threads' heaps; the installation that follows,
  // and the journal it grows, should not carry it.
  ReleaseFreeMemory();
}

void PackageStager::ShowUpTo(RunHost& host, std::size_t count, const Staged& staged) {
  count = std::min(count, modules_.size());
  if (shared_)
    for (std::size_t i = 0; i < modules_.size(); ++i) Release(i);
  while (shown_ < count) ShowNext(host, staged);
}

bool PackageStager::Ended(std::size_t index) const {
  if (!shared_) return index < shown_;
  std::lock_guard lock(shared_->mutex);
  return index < shared_->slots.size() && shared_->slots[index].done;
}

void PackageStager::ShowNext(RunHost& host, const Staged& staged) {
  // After a failure the workers are gone: the modules after it would never end.
  if (failed_) throw std::logic_error("the unpacking failed before");
  const ModuleDescriptor& module = modules_[shown_];
  if (!shared_) {
    try {
      FailingAs(module, [&] { StagePackage(module, settings_, host, manifest_); });
      FailingAs(module, [&] { staged(module); });
    } catch (...) {
      failed_ = true;
      throw;
    }
    ++shown_;
    return;
  }
  Shared& sh = *shared_;
  try {
    Slot& slot = sh.slots[shown_];
    for (;;) {
      {
        std::unique_lock lock(sh.mutex);
        if (sh.changed.wait_for(lock, kEventInterval, [&] { return slot.done; })) break;
      }
      slot.host->ShowGauge(host);
      host.ProcessEvents();
    }
    slot.host->ShowGauge(host);
    slot.host->ShowLog(host.Log());
    if (slot.failure) FailingAs(module, [&] { std::rethrow_exception(slot.failure); });
    slot.host.reset();
    FailingAs(module, [&] { staged(module); });
    {
      std::lock_guard lock(sh.mutex);
      sh.turn = ++shown_;
    }
    sh.changed.notify_all();  // the workers may go further ahead
  } catch (...) {
    failed_ = true;
    Stop();
    throw;
  }
}

void StagePackages(const std::vector<ModuleDescriptor>& modules, const SharedSettings& settings,
                   RunHost& host, unsigned workers,
                   const std::function<void(const ModuleDescriptor&)>& staged,
                   const SourceManifest* manifest) {
  PackageStager stager(modules, settings, host.Log(), workers, manifest);
  stager.Finish(host, staged);
}

}  // namespace plq
