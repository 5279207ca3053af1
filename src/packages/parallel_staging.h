#pragma once
// Unpacking the modules of a run on every core, while the host sees what one worker would
// show: each module's log lines together and in list order, and the gauge of the module
// whose turn it is.
#include <functional>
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
