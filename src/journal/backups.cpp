#include "journal/backups.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "journal/journal.h"
#include "journal/texts.h"
#include "platform/file_ops.h"
#include "platform/file_search.h"
#include "platform/folder_root.h"
#include "platform/paths.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {

namespace {

constexpr const char* kHeader = journal_text::kRenamingHeader;

// Position of the file name's extension (its last dot), or npos.
std::size_t ExtensionPos(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string_view::npos;
  return dot;
}

// Renames `from` to `to` (through `root` when the run protects their folder) and logs
// " - from", or the error pair.
bool RenameLogged(const std::string& from, const std::string& to, RunHost& host,
                  const FolderRoot* root) {
  if (root ? root->Rename(from, to) : std::rename(from.c_str(), to.c_str()) == 0) {
    host.Log().AddDef(" - " + from, false);
    return true;
  }
  host.Log().AddErr(journal_text::kNotRenamed, true);
  host.Log().AddErr(from, false);
  return false;
}

// The file operations of the backups, through `root` when there is one.
void MakeWritable(const std::string& path, const FolderRoot* root) {
  if (!root) return SetArchiveOnly(path);
  struct stat st;
  if (root->Stat(path, st)) SetArchiveOnly(path, st, root);
}

bool IsThere(const std::string& path, const FolderRoot* root) {
  struct stat st;
  return root ? root->Stat(path, st) : FileExists(path);
}

void Remove(const std::string& path, const FolderRoot* root) {
  if (root)
    (void)root->Unlink(path);
  else
    std::remove(path.c_str());
}

// Runs `step` for each file with the gauge advancing; the header goes before the first
// line that `step` logs.
void RunBatch(const std::vector<std::string>& files, RunHost& host,
              const std::function<void(const std::string&, const std::function<void()>&)>& step) {
  host.SetGaugePosition(0);
  host.SetGaugeRange(0, static_cast<std::int64_t>(files.size()));
  bool headerDone = false;
  auto header = [&] {
    if (!headerDone) host.Log().AddInf(kHeader, false);
    headerDone = true;
  };
  std::int64_t position = 0;
  for (const auto& file : files) {
    host.SetGaugePosition(++position);
    step(file, header);
  }
}

// Gives the backup its file's name back, or drops it when the file exists again.
bool Restore(const std::string& backup, const std::string& file, RunHost& host,
             const std::function<void()>& beforeLog, const FolderRoot* root) {
  std::string existing = ResolvePath(file);
  MakeWritable(backup, root);
  MakeWritable(existing, root);
  ProtectPath(backup);
  if (IsThere(existing, root)) {
    Remove(backup, root);
    return true;
  }
  beforeLog();
  ProtectPath(file);
  return RenameLogged(backup, file, host, root);
}

// Renames the file to its backup name, first dropping an earlier backup.
bool Backup(const std::string& path, RunHost& host, const std::function<void()>& beforeLog) {
  std::string backup = BackupName(path);
  ProtectPath(backup);
  ProtectPath(path);
  // The run's journal covers the folder: the renames go through its descriptor.
  const FolderRoot* root = ProtectedRootFor(path);
  MakeWritable(path, root);
  MakeWritable(backup, root);
  Remove(backup, root);
  beforeLog();
  return RenameLogged(path, backup, host, root);
}

// Only a file whose own extension begins with ".~" is a backup: "*.~*" also matches
// "a.~b.txt", whose restored name would be itself.
bool IsBackup(std::string_view path) {
  auto dot = ExtensionPos(path);
  return dot != std::string_view::npos && path.substr(dot).starts_with(".~");
}

}  // namespace

std::string BackupName(std::string_view path) {
  auto dot = ExtensionPos(path);
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot);
  ext.remove_prefix(std::min(ext.find_first_not_of('.'), ext.size()));
  return std::string(path.substr(0, dot)) + ".~" + std::string(ext);
}

std::string RestoredName(std::string_view path) {
  auto dot = ExtensionPos(path);
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot);
  ext.remove_prefix(std::min(ext.find_first_not_of(".~"), ext.size()));
  std::string base(path.substr(0, dot));
  return ext.empty() ? base : base + "." + std::string(ext);
}

bool BackupFile(const std::string& path, RunHost& host) {
  return Backup(path, host, [] {});
}

bool ResolveBackup(const std::string& path, RunHost& host) {
  return Restore(
      BackupName(path), path, host, [] {}, ProtectedRootFor(path));
}

void BackupFiles(const std::string& pattern, RunHost& host) {
  host.ProcessEvents();
  RunBatch(FindFiles(pattern), host,
           [&](const std::string& file, const auto& header) { Backup(file, host, header); });
}

ResolvedBackups ResolveBackups(const std::string& folder, RunHost& host, const FolderRoot* root) {
  host.ProcessEvents();
  std::vector<std::string> backups;
  for (auto& file : FindFiles("*.~*", folder))
    if (IsBackup(file)) backups.push_back(std::move(file));
  ResolvedBackups done;
  RunBatch(backups, host, [&](const std::string& backup, const auto& header) {
    const std::string name = RestoredName(backup);
    const bool replaced = IsThere(ResolvePath(name), root);
    if (!Restore(backup, name, host, header, root))
      ++done.failed;
    else
      ++(replaced ? done.removed : done.restored);
  });
  return done;
}

}  // namespace plq
