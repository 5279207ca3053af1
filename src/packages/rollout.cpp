#include "packages/rollout.h"

#include <cmath>

#include "trust/signed_text.h"
#include "trust/signing.h"

namespace plq {

double RolloutPlace(std::string_view machineKey, std::string_view installationFolder) {
  const std::string mac =
      HmacSha256(machineKey, "plq-rollout 1\n" + std::string(installationFolder));
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<unsigned char>(mac[i]);
  // The top 53 bits: exactly representable, so the place stays below 1.
  return std::ldexp(static_cast<double>(value >> 11), -53);
}

std::time_t RolloutTurn(const ManifestRollout& rollout, double place) {
  const std::time_t start = StampTime(rollout.start).value_or(0);
  return start + static_cast<std::time_t>(std::floor(place * static_cast<double>(rollout.seconds)));
}

const char* HoldReasonText(HeldModule::Reason reason) {
  switch (reason) {
    case HeldModule::Reason::Scheduled:
      return "scheduled";
    case HeldModule::Reason::Halted:
      return "halted";
    case HeldModule::Reason::Recalled:
      return "recalled";
    case HeldModule::Reason::Behind:
      return "behind";
    case HeldModule::Reason::Restored:
      return "restored";
  }
  return "halted";
}

std::vector<HeldModule> HeldBack(const ModuleList& newModules, const SourceManifest& manifest,
                                 double place, std::time_t now, bool takeScheduled) {
  std::vector<HeldModule> held;
  for (const ModuleDescriptor& m : newModules.Modules) {
    const auto hold = [&](HeldModule::Reason reason, std::time_t from, std::string after) {
      held.push_back({m.Name, m.Component, m.Size, reason, from, std::move(after)});
    };
    if (!held.empty()) {
      hold(HeldModule::Reason::Behind, 0, held.front().name);
    } else if (manifest.IsRecalled(m.Name)) {
      hold(HeldModule::Reason::Recalled, 0, {});
    } else if (manifest.IsHalted(m.Name)) {
      hold(HeldModule::Reason::Halted, 0, {});
    } else if (const ManifestRollout* rollout = manifest.RolloutOf(m.Name)) {
      const std::time_t turn = RolloutTurn(*rollout, place);
      if (!takeScheduled && now < turn) hold(HeldModule::Reason::Scheduled, turn, {});
    }
  }
  return held;
}

ModuleList Without(const ModuleList& modules, const std::vector<HeldModule>& held) {
  ModuleList kept;
  for (const ModuleDescriptor& m : modules.Modules) {
    bool isHeld = false;
    for (const HeldModule& h : held) isHeld = isHeld || h.name == m.Name;
    if (!isHeld) kept.Add(m);
  }
  return kept;
}

}  // namespace plq
