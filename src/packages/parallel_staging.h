#pragma once
// Unpacking the modules of a run on every core, while the host sees what one worker would
// show: each module's log lines together and in list order, and the gauge of the module
// whose turn it is.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packages/module_descriptor.h"
#include "platform/error.h"

namespace plq {

class RunHost;
struct SourceManifest;
struct SharedSettings;

// The first module, in list order, that could not be unpacked (or whose `staged` step
// failed), with the reason.
class StageFailure : public Error {
 public:
  StageFailure(ModuleDescriptor module, const std::string& reason)
      : Error(reason), module_(std::move(module)) {}
  const ModuleDescriptor& Module() const { return module_; }

 private:
  ModuleDescriptor module_;
};

// The workers a run unpacks and installs with: one per core this process may use.
unsigned UnpackWorkers();

class LogDocument;

// The unpacking of a run's modules, begun while their packages still arrive: a module is
// unpacked once it is released (its package is here and checked), up to `workers` at a
// time, a bounded number of modules ahead of the one whose turn it is. What the host sees
// comes only at Finish, as one worker would show it. One worker (or one module) unpacks
// each module at its turn in Finish instead.
class PackageStager {
 public:
  // `runLog` gives the fonts of the modules' lines. The referenced objects must outlive the
  // stager.
  PackageStager(std::vector<ModuleDescriptor> modules, const SharedSettings& settings,
                const LogDocument& runLog, unsigned workers,
                const SourceManifest* manifest = nullptr);
  // Stops the workers: a module half unpacked stays so in the staging folder.
  ~PackageStager();
  PackageStager(const PackageStager&) = delete;
  PackageStager& operator=(const PackageStager&) = delete;

  using Staged = std::function<void(const ModuleDescriptor&)>;

  // The module at `index` of the list may be unpacked now.
  void Release(std::size_t index);
  // Releases every module, and then, in list order, shows each module's log lines and
  // runs `staged` for it as StagePackages does; throws as it does.
  void Finish(RunHost& host, const Staged& staged);
  // As Finish, for the modules up to (not including) `count` only, waiting for them; the
  // modules after them go on unpacking. Every module must have been released.
  void ShowUpTo(RunHost& host, std::size_t count, const Staged& staged);
  // True when the unpacking of the module at `index` ended, whichever way.
  bool Ended(std::size_t index) const;
  // How many modules (from the first on) were shown and are whole in the staging folder.
  std::size_t Shown() const { return shown_; }
  // True when workers unpack ahead of the modules' turns.
  bool Ahead() const { return shared_ != nullptr; }

 private:
  struct Shared;
  void Stop() noexcept;
  // Shows the module whose turn it is once it ended.
  void ShowNext(RunHost& host, const Staged& staged);

  std::vector<ModuleDescriptor> modules_;
  const SharedSettings& settings_;
  const SourceManifest* manifest_;
  std::unique_ptr<Shared> shared_;  // null: no workers
  std::size_t shown_ = 0;
  bool failed_ = false;
};

// A document for lines that join `runLog` later: the run log's fonts, nothing in it.
void TakeLogFonts(LogDocument& document, const LogDocument& runLog);
// Appends `from` to `to` run by run, as it was written (an open last paragraph stays open).
void AppendLog(const LogDocument& from, LogDocument& to);

// Unpacks each module as StagePackage does, up to `workers` at a time, a bounded number of
// modules ahead of the one whose turn it is. On the calling thread, in list order, each
// module's log lines go to the host and then `staged` runs for it; while it waits, the host
// keeps processing events. Throws StageFailure for the first failing module in list order,
// after the log lines it wrote before failing; the modules after it are stopped and their
// lines dropped. Other exceptions pass unchanged.
void StagePackages(const std::vector<ModuleDescriptor>& modules, const SharedSettings& settings,
                   RunHost& host, unsigned workers,
                   const std::function<void(const ModuleDescriptor&)>& staged,
                   const SourceManifest* manifest = nullptr);

}  // namespace plq
