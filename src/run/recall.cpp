/*
 * Takes the manifest's recalled modules one after the other: is it installed, which restore point
 * recorded it, does the restore go through. Each one acted on gives a result and a block in the
 * log, and a refusal or failure does not keep the next from being tried. The steps share
 * `settings`, whose history is read again after a restore, so later modules are judged by the new
 * LastUpd.
 */
#include "run/recall.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/format_text.h"
#include "restore/restore.h"
#include "restore/restore_store.h"
#include "restore/texts.h"
#include "run/restore_run.h"
#include "run/texts.h"
#include "settings/system_ini.h"
#include "trust/source_manifest.h"
#include "uilib/log_document.h"

namespace plq {

// Names are compared as text: with LastUpd "upd.0005", "upd.0003" has been passed and "upd.0006"
// has not. An empty `lastUpd` means that no module has been passed.
bool RecalledModuleInstalled(const ModuleList& applicable, const std::string& module,
                             const std::string& lastUpd) {
  // A module a restore took back (LastUpd before it again) is not installed any more.
  return module <= lastUpd &&
         std::any_of(applicable.Modules.begin(), applicable.Modules.end(),
                     [&](const ModuleDescriptor& m) { return m.Name == module; });
}

const char* RecallResultText(RecallResult::Kind kind) {
  switch (kind) {
    case RecallResult::Kind::Restored:
      return "restored";
    case RecallResult::Kind::Refused:
      return "refused";
    case RecallResult::Kind::PointGone:
      return "no restore point";
    case RecallResult::Kind::Damaged:
      return "damaged";
    case RecallResult::Kind::Failed:
      return "failed";
  }
  // Reached only by a value outside the enumeration; without a default label a compiler can warn
  // when a new kind has no case.
  return "failed";
}

std::string RecallNoticeLine(const RecallResult& r) {
  switch (r.kind) {
    case RecallResult::Kind::Restored:
      return Fmt(texts::kRecallNoticeRestored, r.module, r.point);
    case RecallResult::Kind::Refused:
      return Fmt(texts::kRecallNoticeRefused, r.module, static_cast<int>(r.changed.size()));
    case RecallResult::Kind::PointGone:
      return Fmt(texts::kRecallNoticePointGone, r.module);
    case RecallResult::Kind::Damaged:
    case RecallResult::Kind::Failed:
      break;
  }
  return Fmt(texts::kRecallNoticeFailed, r.module);
}

std::vector<RecallResult> CarryOutRecalls(const SourceManifest& manifest,
                                          const ModuleList& applicable, SharedSettings& settings,
                                          const WizardState& wizard, LogDocument& log) {
  std::vector<RecallResult> results;
  for (const std::string& module : manifest.recalled) {
    // Tested anew in each round. If going back for "upd.0004" sets LastUpd to "upd.0003", a
    // recalled "upd.0005" from the same run is passed over here and gets no result of its own.
    if (!RecalledModuleInstalled(applicable, module, settings.lastUpd)) continue;
    RecallResult r;
    r.module = module;
    log.AddInf("");
    log.AddInf(Fmt(texts::kRecalling, module), true);
    // Listed again for each module, because a restore in an earlier round may have changed the
    // points.
    const RestorePoints points = ListRestorePoints(settings.updaterFolder, settings.systemFolder,
                                                   false, "", PointDetail::Head);
    r.point = PointThatInstalled(points.points, module);
    if (r.point.empty()) {
      r.kind = RecallResult::Kind::PointGone;
      log.AddErr(Fmt(texts::kRecallPointGone, module), true);
      log.AddErr(texts::kRecallPointGoneAdvice);
      results.push_back(r);
      continue;
    }
    try {
      // Not forced: files changed since the run make the restore refuse.
      const RestoreOutcome outcome =
          RestoreInstallation(RestoreRequestFor(settings, r.point, false));
      switch (LogRestoreOutcome(log, outcome, r.point)) {
        case RunEnd::Restored:
          r.kind = RecallResult::Kind::Restored;
          break;
        case RunEnd::RestoreRefused:
          // LogRestoreOutcome gives one end for both refused and damaged, so the outcome itself
          // has to tell them apart.
          r.kind = outcome.result == RestoreOutcome::Result::Refused ? RecallResult::Kind::Refused
                                                                     : RecallResult::Kind::Damaged;
          r.changed = outcome.changed;
          break;
        default:
          // Also for an end of NothingToRestore: a point that was just found should have been
          // there to go back to.
          r.kind = RecallResult::Kind::Failed;
      }
    } catch (const std::exception& e) {
      // The restore rolled back what it had changed.
      r.kind = RecallResult::Kind::Failed;
      log.AddErr("");
      log.AddErr(restore_text::kFailed, true);
      log.AddErr(MessageOf(e));
    }
    // The history values may be back as they were before the point.
    if (r.kind == RecallResult::Kind::Restored) LoadSystemIni(settings, wizard);
    // Added after an exception too, so the caller learns of each recall that was attempted.
    results.push_back(r);
  }
  return results;
}

}  // namespace plq
