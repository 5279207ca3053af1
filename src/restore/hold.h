#pragma once
// Modules held back after a restore. The installation INI's "update" section keeps them
// beside the history values: "Held" names the modules a restore took back (comma-separated),
// which no run installs by itself; "Released" names held modules an administrator let go
// (or whose component got a newer module) that the next run installs even when LastUpd has
// passed them meanwhile.
#include <string>
#include <vector>

#include "packages/catalogue.h"
#include "packages/rollout.h"

namespace plq {

struct ModuleHolds {
  std::vector<std::string> held, released;
};

ModuleHolds ReadModuleHolds(const std::string& systemIni);
// Writes both keys (an empty list removes its key). Throws Error.
void WriteModuleHolds(const std::string& systemIni, const ModuleHolds& holds);

// The comma-separated text of a list, and back (blanks trimmed, empty names dropped).
std::string JoinModules(const std::vector<std::string>& names);
std::vector<std::string> SplitModules(const std::string& text);

// What the selection with holds made of a run's modules.
struct HeldSelection {
  ModuleList modules;                   // to install, in catalogue order
  std::vector<std::string> skipped;     // held modules left out
  std::vector<std::string> superseded;  // held modules let go: their component has a newer one
};

// The second selection pass with the holds: from `applicable` (the first pass), the modules
// of `fresh` (after LastUpd) and those `holds` has released, less the held ones. A held
// module whose component has a newer module in `applicable` is no longer held: it installs
// with it. `holds` changes accordingly (superseded ones move to `released`).
HeldSelection SelectWithHolds(const ModuleList& applicable, const ModuleList& fresh,
                              ModuleHolds& holds);

// The modules `selection` left out for a restore's hold, added to `held` (in the order of
// `modules`) with their reason.
void AddRestoreHolds(const ModuleList& modules, const HeldSelection& selection,
                     std::vector<HeldModule>& held);

// After a run installed `installed`: they are no longer owed.
void ForgetInstalled(ModuleHolds& holds, const std::vector<std::string>& installed);

}  // namespace plq
