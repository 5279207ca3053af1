#pragma once
// The restore point of a run being made: its folder exists from the moment the run opens
// its journal; at the commit the journal's saved originals move into it (a rename: no second
// copy) and their lines go straight to the pending manifest; after the run's last change that
// manifest is read back piece by piece into the final one, with the SHA-256 of every file the
// run left in place. Nothing is held per file. A run that does not commit leaves no point.
#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "platform/folder_root.h"
#include "restore/restore_point.h"

namespace plq {

// The installation INI's values of section "update" that a point records and a restore puts
// back (the hold is not among them: it only grows with each restore).
extern const char* const kPointHistoryKeys[3];

class RestoreManifestFile;

class RestorePointWriter {
 public:
  // Makes the next point's folder of the installation `systemFolder` below `updaterFolder`
  // (both whole, with "/") and notes the history values of `systemIni` as they are now.
  // Throws OsError.
  RestorePointWriter(std::string updaterFolder, std::string systemFolder, std::string systemIni);
  // A point neither finished nor discarded goes.
  ~RestorePointWriter();
  RestorePointWriter(const RestorePointWriter&) = delete;
  RestorePointWriter& operator=(const RestorePointWriter&) = delete;

  // The point's folder, with "/". Other parts of a run may keep their own files in it (a
  // database backup below "database/"): they live and go with the point.
  const std::string& Folder() const { return folder_; }

  // The modules the run installs, for the point's manifest; before the commit.
  void SetModules(std::vector<std::string> modules) { modules_ = std::move(modules); }

  // For Journal::Commit: moves the half's saved originals into the point and notes what the
  // half recorded. Never throws: a failure leaves the point unfinishable.
  void KeepOriginals(const Journal::Half& half) noexcept;
  // After the commit, once both halves are kept: the pending manifest, so that a stop before
  // Finish leaves a point the next start finishes. Never throws.
  void WritePending() noexcept;

  // After the run's last change: writes the manifest, and returns the point (its head and
  // counts; the entries are in the manifest, not held). A file the run left as it found it is
  // left out. False when the originals could not all be kept (the point is then discarded).
  // Throws OsError when the manifest cannot be written.
  bool Finish(RestorePoint& point);

  // The run did not commit: the folder goes.
  void Discard();

 private:
  // The pending manifest being written, begun with its head at the first use.
  RestoreManifestFile& PendingFile();

  std::string updaterFolder_, systemFolder_, systemIni_, folder_;
  // The updater's folder and the point's, opened once: the originals move in beneath them.
  std::unique_ptr<FolderRoot> updaterRoot_, pointRoot_;
  std::vector<HistoryValue> history_;
  std::vector<std::string> modules_;
  std::unique_ptr<RestoreManifestFile> pending_;
  bool failed_ = false;
  bool done_ = false;
};

// Finishes the point in `folder` whose run committed but stopped before its manifest was
// written: the files' state after the run is read from the disk now (at a start, after the
// recovery, before anything changes). Throws RestorePointDamaged or OsError.
void FinishPendingPoint(const std::string& folder, const std::string& installation,
                        const std::string& updater);

}  // namespace plq
