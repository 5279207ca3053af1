/*
 * Finds the new modules that the manifest holds back here and logs the reason for each.
 * SelectNewModules narrows the list first, then HeldBack judges it by the rollout place, the time
 * and who started the run.
 */
#include "run/module_rules.h"

#include <algorithm>

#include "platform/data_protection.h"
#include "platform/format_text.h"
#include "platform/paths.h"
#include "run/texts.h"
#include "trust/source_manifest.h"
#include "uilib/formats.h"
#include "uilib/log_document.h"

namespace plq {

namespace {

std::string LocalTime(std::time_t time) {
  return FormatDateTime(DateTime::FromUnix(time));
}

void LogHeld(LogDocument& log, const HeldModule& h) {
  switch (h.reason) {
    case HeldModule::Reason::Scheduled:
      log.AddInf(Fmt(texts::kHeldScheduled, h.name, LocalTime(h.from)));
      break;
    case HeldModule::Reason::Halted:
      log.AddInf(Fmt(texts::kHeldHalted, h.name));
      break;
    case HeldModule::Reason::Recalled:
      log.AddInf(Fmt(texts::kHeldRecalled, h.name));
      break;
    case HeldModule::Reason::Behind:
      log.AddInf(Fmt(texts::kHeldBehind, h.name, h.after));
      break;
    case HeldModule::Reason::Restored:
      break;  // logged by the selection that holds it
  }
}

}  // namespace

double InstallationRolloutPlace(const SharedSettings& settings) {
  // The real folder, so that another path to the same installation does not give it another place.
  return RolloutPlace(MachineKey(), RealFolder(settings.systemFolder));
}

std::vector<HeldModule> HoldBackModules(const SourceManifest* manifest, const ModuleList& modules,
                                        const SharedSettings& settings, const WizardState& wizard,
                                        std::time_t now, LogDocument* log) {
  // Leaves before the place is worked out: with no rule to apply, no machine key needs to be made.
  if (!manifest ||
      (manifest->rollouts.empty() && manifest->halted.empty() && manifest->recalled.empty()))
    return {};
  const ModuleList newModules = SelectNewModules(modules, settings.lastUpd, wizard.clearHistory);
  const double place = InstallationRolloutPlace(settings);
  const bool byPerson = !wizard.unattended;
  std::vector<HeldModule> held = HeldBack(newModules, *manifest, place, now, byPerson);
  // The result is complete here; the loop below only writes lines.
  if (!log) return held;
  for (const ModuleDescriptor& m : newModules.Modules) {
    const auto at = std::find_if(held.begin(), held.end(),
                                 [&](const HeldModule& h) { return h.name == m.Name; });
    if (at != held.end()) {
      LogHeld(*log, *at);
      continue;
    }
    // Not held back, yet it may be early: with a turn at 14:00 and a start by a person at 10:00,
    // the line names 14:00.
    const ManifestRollout* rollout = manifest->RolloutOf(m.Name);
    if (byPerson && rollout && now < RolloutTurn(*rollout, place))
      log->AddInf(Fmt(texts::kTakenBeforeTurn, m.Name, LocalTime(RolloutTurn(*rollout, place))));
  }
  return held;
}

}  // namespace plq
