#pragma once
// The run's journal: an installation is never left half-updated. Before a file of the
// installation (or of the updater's folder) is replaced, renamed or removed, its original is
// linked into a hidden journal folder on the same file system and the change is recorded,
// both made durable before the change happens; files and folders the run adds are recorded
// as well. Committing drops the journal; rolling back puts every original back and removes
// what the run added. A journal that is still there at the next start belongs to a run that
// was interrupted, and is rolled back before anything else happens.
//
// On disk: "<installation>/.plq-journal/" (the primary, whose existence decides whether the
// run committed) and, for files below the updater's folder, "<updater>/.plq-journal/". Each
// holds "record" (journal_record.h) and the saved originals, named by number. Both folders
// are given in their one whole form (RealFolder). The
// originals are hard links (moves cost no space): the run's operations replace a file by
// renaming a new one over it, never by writing into it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal_undo.h"
#include "journal/path_set.h"
#include "platform/folder_root.h"
#include "platform/reserved_names.h"

namespace plq {

class FolderRoot;

class Journal {
 public:
  // Opens the journal of a run on `systemFolder` (created and made durable before this
  // returns). Files below `updaterFolder` are journaled there; files below `workFolders`
  // (the cache, staging and log folders) and outside both folders are not journaled.
  Journal(std::string systemFolder, std::string updaterFolder,
          std::vector<std::string> workFolders);
  // A journal neither committed nor rolled back stays on disk for the next start.
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Before `path` is replaced, renamed, removed or created: saves the original (or records
  // that there was none) once per run. Throws OsError when that cannot be made durable; the
  // change must then not happen.
  void Protect(const std::string& path);
  // The same for several paths at once, made durable together.
  void Protect(const std::vector<std::string>& paths);
  // Before the missing folders of `folder` are created: records each of them.
  void ProtectFolders(const std::string& folder);

  // Before the empty folder `folder` is removed: records it with its permission bits.
  void ProtectFolderRemoval(const std::string& folder);

  // One half of the journal at the commit: the folder it protects, the name there of its
  // journal folder (holding the saved originals, each named by its entry's number), and
  // what it recorded (its entries are parsed as they are visited, each one by value).
  // `primary` tells the half.
  struct Half {
    const FolderRoot& root;
    std::string folder;
    const JournalRecord& record;
    bool primary;
  };
  using KeepOriginals = std::function<void(const Half&)>;

  // The run's changes stand: the saved originals go (`keep`, when given, is handed each
  // half first, after the commit point, and may move originals out; it must not throw);
  // the records stay, renamed as committed markers, until Close.
  void Commit(const KeepOriginals& keep = {});
  // After a commit, once the backups are resolved: removes the markers.
  void Close();
  // Undoes every change this run recorded (as it recorded them, whatever the disk holds
  // now) and removes the journal.
  RollbackReport Rollback();

  bool IsOpen() const { return open_; }
  // The protected folder (the installation or the updater's folder, opened once at the
  // journal's start) that `path` lies in and that the journal covers; null for a work
  // folder, one of plq's own names, or outside both.
  const FolderRoot* RootFor(const std::string& path) const;
  // The installation's folder, as the run opened it.
  const FolderRoot& SystemRoot() const;
  // The run's number in the updater folder's history (run_state.h), and its token.
  std::uint64_t RunNumber() const { return runNumber_; }
  const std::string& Token() const { return token_; }
  // Committed and not yet closed: the run's changes stand.
  bool IsCommitted() const { return committed_; }

 private:
  struct Side;
  Side* SideFor(const std::string& path) const;
  std::string Key(const Side& side, const std::string& path) const;
  // True while a half of this run's journal or a marker is still on the disk.
  bool HoldsOwnJournal() const;

  std::string systemFolder_, updaterFolder_;
  // Written into both halves: a start acts on a half only together with its partner.
  std::string token_ = NewJournalToken();
  std::vector<std::string> workFolders_;
  // The updater's folder, opened once: its history records the run (run_state.h).
  std::unique_ptr<FolderRoot> updaterRoot_;
  std::uint64_t runNumber_ = 0;
  std::unique_ptr<Side> primary_, secondary_;
  // The folders Protect was given, each as Key gives it: no entry names them, yet they count
  // as taken over. Every other path is found among the record's entries.
  PathSet folders_;
  int counter_ = 0;
  bool open_ = false;
  bool committed_ = false;
};

// While a run holds its journal open, the file operations (COPY, DELETE, the backups, the
// unpacking into the installation) report to it through these; without one they do nothing.
class ActiveJournal {
 public:
  explicit ActiveJournal(Journal& journal);
  ~ActiveJournal();
  ActiveJournal(const ActiveJournal&) = delete;
  ActiveJournal& operator=(const ActiveJournal&) = delete;
};
void ProtectPath(const std::string& path);
void ProtectPaths(const std::vector<std::string>& paths);
void ProtectFolders(const std::string& folder);
// The active journal's RootFor: where a file operation of the run on `path` must go through
// (null without an active journal, or where the journal does not cover the path).
const FolderRoot* ProtectedRootFor(const std::string& path);

}  // namespace plq
