#pragma once
// The run's side of the vendor's rules for single modules: which of the modules a run would
// install the signed manifest holds back on this installation now, each told with one log
// line. A source without a signed manifest sets no rule (a mirror could write any).
#include <ctime>
#include <vector>

#include "packages/catalogue.h"
#include "packages/rollout.h"
#include "settings/shared_settings.h"

namespace plq {

class LogDocument;
struct SourceManifest;

// This installation's place in the vendor's rollouts: from the machine key (made on first
// use) and the installation's real folder.
double InstallationRolloutPlace(const SharedSettings& settings);

// Of `modules` (the first selection pass), the ones held back, in catalogue order. A run
// started from the wizard (not `wizard.unattended`) takes a module being rolled out at once.
// Logs one line for each module held back and for each taken before this installation's
// turn, when `log` is given.
std::vector<HeldModule> HoldBackModules(const SourceManifest* manifest, const ModuleList& modules,
                                        const SharedSettings& settings, const WizardState& wizard,
                                        std::time_t now, LogDocument* log);

}  // namespace plq
