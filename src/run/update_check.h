#pragma once
// `plq --check`: what a run would download and install, found the way a run finds it, and
// nothing changed. The catalogue (and the signed manifest) come into a private temporary
// folder, an accepted manifest is not recorded, no log is saved, no lock file is made.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "packages/rollout.h"
#include "run/command_line.h"
#include "run/preflight.h"

namespace plq {

// A module a run would install.
struct WaitingModule {
  std::string name, component;
  std::int64_t size = 0;
  bool cached = false;  // its package is in the update folder already
};

struct CheckResult {
  int status = kExitFailed;  // kExitOk, kExitUpdatesWait, kExitFailed, kExitUsage, ...
  std::vector<WaitingModule> modules;
  std::vector<HeldModule> held;  // held back by the vendor's signed rules; not counted as waiting
  // Recalled by the vendor and installed here: a run would take them back (they count as
  // waiting).
  std::vector<WaitingModule> recalled;
  std::string updaterVersion;    // the running updater's
  std::string requiredVersion;   // set when the catalogue needs a newer updater
  // The pre-flight a run would make: the room it needs on each file system it writes to
  // (before the first download), and who else is attached to the databases.
  std::vector<SpaceNeed> space;
  std::int64_t spaceMargin = 0;
  std::vector<OtherAttachment> others;
  // With a signed source: until when its manifest and its signing key's certificate hold
  // (stamps "yyyy-mm-ddThh:mm:ssZ"; the key's is empty when a root signed the manifest).
  std::string manifestExpires, signingKeyExpires;
  std::string installation;         // the folder checked
  std::vector<std::string> reason;  // why it could not tell, as on standard error
};

// How close an end may come before --check warns of it.
inline constexpr long kExpiryWarningSeconds = 7 * 24 * 60 * 60;

// Looks as `plq --check` does: the options as for --unattended. Prints one line per waiting
// module (and one for a waiting updater) to `out`, then one per module held back with its
// state word ("ütemezett" with the time of this installation's turn, "visszatartva",
// "visszahívva", "várakozik" with the module it waits for); why it could not tell to `err`,
// and there also, for a signed source, until when it holds, with a warning for an end within
// 7 days.
// With --json, one JSON document on `out` instead of the lines (the rule of machine_text.h).
CheckResult CheckForUpdates(const CommandLine& options, std::ostream& out, std::ostream& err);

// The check without --json's document: the lines.
CheckResult CheckLines(const CommandLine& options, std::ostream& out, std::ostream& err);

}  // namespace plq
