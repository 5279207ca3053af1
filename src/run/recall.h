#pragma once
// The vendor's recall on this installation: a recalled module that a run installed here is
// taken back by returning the installation to its state before that run (the restore's own
// checks hold), and stays held back. Done at the start of a run, before it changes anything.
#include <string>
#include <vector>

#include "packages/catalogue.h"
#include "settings/shared_settings.h"

namespace plq {

class LogDocument;
struct SourceManifest;

struct RecallResult {
  enum class Kind {
    Restored,   // the installation is back before the run that installed the module
    Refused,    // files changed since that run: nothing was changed
    PointGone,  // installed, but no restore point records it any more: left as it is
    Damaged,    // a restore point must not be used: nothing was changed
    Failed,     // the restore failed and was rolled back
  };
  std::string module;
  Kind kind = Kind::Restored;
  std::string point;                 // the restore point gone back before (Restored, Refused)
  std::vector<std::string> changed;  // Refused: the files changed since the point
};

// The word of a result in the run's record and metrics ("restored", "refused", ...).
const char* RecallResultText(RecallResult::Kind kind);

// The line of the vendor's notice for a result: "<module> | <what happened>".
std::string RecallNoticeLine(const RecallResult& result);

// Whether a recalled `module` is installed here, so that a run takes it back: it is one of
// `applicable` (the first selection pass) and the history has passed it (`lastUpd`).
bool RecalledModuleInstalled(const ModuleList& applicable, const std::string& module,
                             const std::string& lastUpd);

// Acts on every recalled module of `manifest` that is installed here: of `applicable` (the
// first selection pass) the ones at or before LastUpd. Logs each with its block. `settings`
// must hold the run's whole folders; its history values are read again after a restore. The
// caller holds the run locks and has put right what an interrupted run left.
std::vector<RecallResult> CarryOutRecalls(const SourceManifest& manifest,
                                          const ModuleList& applicable, SharedSettings& settings,
                                          const WizardState& wizard, LogDocument& log);

}  // namespace plq
