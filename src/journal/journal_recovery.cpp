#include "journal/journal_recovery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "journal/backups.h"
#include "journal/run_state.h"
#include "platform/file_search.h"
#include "platform/folder_root.h"
#include "platform/reserved_names.h"
#include "uilib/file_util.h"
#include "uilib/quiet_run_host.h"

namespace plq {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The record of the journal or marker `dir` of `root` when it is there; nullopt else.
std::optional<JournalRecord> ReadIfThere(const std::string& dir, const std::string& root) {
  if (!Exists(dir)) return std::nullopt;
  return ReadJournalRecord(dir, root);
}

// The updater folder of the run whose half `record` is, found in `folder`.
std::string UpdaterFolderOf(const JournalRecord& record, const std::string& folder) {
  return record.primary ? record.partner : folder;
}

// A journal or marker acts only while the updater folder's history has its run open: else
// it is the journal of a run that has ended (a copy, a snapshot put back) and would undo a
// later, finished state. An updater folder out of reach leaves the pair waiting.
void CheckCurrent(const std::string& dir, const JournalRecord& record, const std::string& folder) {
  const std::string updaterFolder = UpdaterFolderOf(record, folder);
  if (!IsFolder(updaterFolder)) return;
  std::optional<bool> open;
  try {
    open = RunIsOpen(FolderRoot(updaterFolder), record.token);
  } catch (const Error& e) {
    throw JournalDamaged(dir, e.what());
  }
  if (open && !*open)
    throw JournalDamaged(dir,
                         "a napló egy már lezárult futásé (másolat vagy visszatöltött mentés), "
                         "a telepítés azóta elkészült");
}

// The run of `record` has ended: its journal and markers are gone.
void EndRunOf(const JournalRecord& record, const std::string& folder) {
  try {
    EndRun(FolderRoot(UpdaterFolderOf(record, folder)), record.token);
  } catch (const Error&) {
    // Left open; the next run's start drops it, as its journal is gone.
  }
}

// The partner's half of the same run: the other role, naming `folder`, with the same token.
void CheckPair(const std::string& dir, const JournalRecord& record, const std::string& folder,
               const JournalRecord& partner) {
  if (partner.primary == record.primary || partner.partner != folder ||
      partner.token != record.token)
    throw JournalDamaged(dir, "a napló párja egy másik futásé");
}

// A committed run found by its marker in `folder`: its program files get their names back,
// then the markers go, the updater folder's first.
void FinishCommitted(const std::string& folder, const JournalRecord& marker,
                     const std::function<bool(const std::string&)>& lockPartner,
                     RollbackReport& report) {
  const std::string markerDir = folder + kJournalCommittedName;
  std::string installation = folder;
  // The folders whose markers go once the backups are resolved, the updater folder's first.
  std::unique_ptr<FolderRoot> installationRoot, updaterRoot;
  // A run stopped right after its commit point may not have renamed the updater folder's
  // half yet: it is this run's marker too, and goes with it.
  std::string updaterHalf;
  if (!marker.primary) {
    // The installation is only trusted when its own marker says the same; without one, its
    // own start has finished it already.
    auto primary = ReadIfThere(marker.partner + kJournalCommittedName, marker.partner);
    if (!primary) {
      FolderRoot(folder).RemoveTree(kJournalCommittedName);
      EndRunOf(marker, folder);
      return;
    }
    CheckPair(markerDir, marker, folder, *primary);
    if (!lockPartner(marker.partner)) return;
    installation = marker.partner;
    installationRoot = std::make_unique<FolderRoot>(marker.partner);
    updaterRoot = std::make_unique<FolderRoot>(folder);
  } else {
    installationRoot = std::make_unique<FolderRoot>(folder);
    if (marker.partner != folder) {
      if (auto secondary = ReadIfThere(marker.partner + kJournalCommittedName, marker.partner)) {
        CheckPair(markerDir, marker, folder, *secondary);
        updaterRoot = std::make_unique<FolderRoot>(marker.partner);
      } else if (auto half = ReadIfThere(marker.partner + kJournalFolderName, marker.partner);
                 half && half->token == marker.token && lockPartner(marker.partner)) {
        CheckPair(markerDir, marker, folder, *half);
        updaterRoot = std::make_unique<FolderRoot>(marker.partner);
        updaterHalf = kJournalFolderName;
      }
    }
  }
  report.committed = true;
  report.installation = installation;
  QuietRunHost quiet;
  const ResolvedBackups resolved = ResolveBackups(installation, quiet, installationRoot.get());
  report.restored += resolved.restored;
  report.removed += resolved.removed;
  report.failed += resolved.failed;
  if (resolved.failed > 0) return;  // the markers stay: the next start tries again
  if (updaterRoot)
    updaterRoot->RemoveTree(updaterHalf.empty() ? kJournalCommittedName : updaterHalf);
  installationRoot->RemoveTree(kJournalCommittedName);
  EndRunOf(marker, folder);
}

// An uncommitted journal in `folder`: undone with its partner half, or left whole.
void UndoInterrupted(const std::string& folder, const JournalRecord& record,
                     const std::function<bool(const std::string&)>& lockPartner,
                     RollbackReport& report) {
  const std::string dir = folder + kJournalFolderName;
  const std::string& partner = record.partner;
  std::optional<JournalRecord> partnerRecord;
  if (partner != folder) {
    // Both halves or neither: a partner that cannot be reached now is reached later.
    if (!IsFolder(partner)) {
      report.pending = true;
      report.installation = record.primary ? folder : partner;
      return;
    }
    if (!lockPartner(partner)) return;
    partnerRecord = ReadIfThere(partner + kJournalFolderName, partner);
    if (partnerRecord) CheckPair(dir, record, folder, *partnerRecord);
    if (!partnerRecord && record.primary) {
      // The updater folder's half is made first and goes last: an installation's journal
      // without it is not plq's.
      throw JournalDamaged(dir, "a napló párja hiányzik (" + partner + ")");
    }
    if (!partnerRecord) {
      // The installation's half is gone: that run committed, or its undo finished there.
      // A committed one's program files still need their names.
      FolderRoot(folder).RemoveTree(kJournalFolderName);
      const std::string partnerMarker = partner + kJournalCommittedName;
      auto marker = ReadIfThere(partnerMarker, partner);
      if (marker && marker->token == record.token)
        FinishCommitted(partner, *marker, lockPartner, report);
      else
        EndRunOf(record, folder);
      return;
    }
  }
  report.installation = record.primary ? folder : partner;
  // The updater folder's half first, the installation's (which decides) last; each through
  // its folder's descriptor, opened once for the whole undo.
  std::vector<std::pair<std::unique_ptr<FolderRoot>, const JournalRecord*>> sides;
  if (partnerRecord) sides.emplace_back(std::make_unique<FolderRoot>(partner), &*partnerRecord);
  sides.emplace_back(std::make_unique<FolderRoot>(folder), &record);
  if (!record.primary) std::swap(sides.front(), sides.back());
  for (const auto& [root, r] : sides) {
    UndoRecord(*root, *r, report);
    report.rolledBack = report.rolledBack || !r->entries.empty();
  }
  for (const auto& side : sides) syncfs(side.first->Fd());
  // The installation's half goes first: the updater folder's alone is known to be done.
  if (report.failed == 0) {
    for (auto it = sides.rbegin(); it != sides.rend(); ++it)
      it->first->RemoveTree(kJournalFolderName);
    EndRunOf(record, folder);
  }
}

}  // namespace

RollbackReport RecoverFolder(const std::string& folderText,
                             const std::function<bool(const std::string&)>& lockPartner) {
  RollbackReport report;
  const std::string folder = PathWithSlash(folderText);
  if (folder.empty()) return report;
  try {
    const std::string markerDir = folder + kJournalCommittedName;
    if (Exists(markerDir)) {
      if (auto marker = ReadJournalRecord(markerDir, folder)) {
        CheckCurrent(markerDir, *marker, folder);
        FinishCommitted(folder, *marker, lockPartner, report);
      } else  // cut short while it was made: it never marked a commit
        FolderRoot(folder).RemoveTree(kJournalCommittedName);
    }
    const std::string dir = folder + kJournalFolderName;
    if (Exists(dir)) {
      if (auto record = ReadJournalRecord(dir, folder)) {
        CheckCurrent(dir, *record, folder);
        UndoInterrupted(folder, *record, lockPartner, report);
      } else  // cut short while it was made: no change was recorded, none made
        FolderRoot(folder).RemoveTree(kJournalFolderName);
    }
  } catch (const JournalDamaged& e) {
    report.damaged = e.what();
  } catch (const std::exception& e) {
    // Whatever else stops the recovery leaves both halves; the next start tries again.
    report.damaged = folder + ": " + e.what();
  }
  return report;
}

namespace {

// RemoveTempFiles below `name` of `root`, never through a link.
int RemoveTempFilesBelow(const FolderRoot& root, const std::string& name, bool recursive) {
  int removed = 0;
  std::vector<std::string> below;
  for (const std::string& entry : root.Names(name)) {
    const std::string path = name.empty() ? entry : name + "/" + entry;
    struct stat st;
    if (!root.Stat(path, st)) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recursive) below.push_back(path);
    } else if (entry.find(kTempFileMark) != std::string::npos && root.Unlink(path)) {
      ++removed;
    }
  }
  for (const auto& sub : below) removed += RemoveTempFilesBelow(root, sub, true);
  return removed;
}

}  // namespace

int RemoveTempFiles(const std::string& folder, bool recursive) {
  try {
    // Opened once: a folder below swapped for a link is not followed.
    return RemoveTempFilesBelow(FolderRoot(folder), "", recursive);
  } catch (const Error&) {
    return 0;  // no such folder (or one reached through a link): nothing of plq's there
  }
}

}  // namespace plq
