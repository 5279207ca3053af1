#pragma once
// The vendor's rules for single modules, as the signed manifest carries them: a module rolled
// out gradually is taken here only once this installation's turn has come, a halted or
// recalled one not at all. History is one name (LastUpd), so a module held back holds back
// every module after it too: nothing is installed over a gap.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "packages/catalogue.h"
#include "trust/source_manifest.h"

namespace plq {

// This installation's place in every rollout, from 0 up to (not including) 1: a keyed hash
// of the machine key and the installation's folder. Stable from run to run, different between
// installations, and chosen by nobody: neither the vendor nor the customer can move it.
double RolloutPlace(std::string_view machineKey, std::string_view installationFolder);

// When an installation at `place` takes a module of this rollout.
std::time_t RolloutTurn(const ManifestRollout& rollout, double place);

struct HeldModule {
  enum class Reason {
    Scheduled,  // rolled out gradually; this installation's turn comes at `from`
    Halted,     // halted by the vendor
    Recalled,   // recalled by the vendor
    Behind,     // comes after a module that is held back (`after`)
    Restored,   // taken back by a restore; held until released or answered by a newer one
  };
  std::string name, component;
  std::int64_t size = 0;
  Reason reason = Reason::Halted;
  std::time_t from = 0;  // Scheduled
  std::string after;     // Behind
};

// The word of a reason in the run's record and metrics ("scheduled", "halted", ...).
const char* HoldReasonText(HeldModule::Reason reason);

// Of the modules a run would install (the second pass's list, in catalogue order), those the
// manifest's rules hold back now. With `takeScheduled` (a person started the run) a module
// being rolled out is taken whatever this installation's turn; halts and recalls hold.
std::vector<HeldModule> HeldBack(const ModuleList& newModules, const SourceManifest& manifest,
                                 double place, std::time_t now, bool takeScheduled);

// `modules` without the held ones.
ModuleList Without(const ModuleList& modules, const std::vector<HeldModule>& held);

}  // namespace plq
