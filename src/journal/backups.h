#pragma once
// Program files are never overwritten in place: they are renamed to a backup name first
// ("prog.exe" to "prog.~exe"), and afterwards the backup is dropped when a new file took
// the name, or renamed back when none did.
#include <string>
#include <string_view>

namespace plq {

class FolderRoot;
class RunHost;

// "prog.exe" -> "prog.~exe", "a.b.dll" -> "a.b.~dll", "readme" -> "readme.~".
std::string BackupName(std::string_view path);
// "prog.~exe" -> "prog.exe"; "readme.~" -> "readme" (no trailing dot on this platform).
std::string RestoredName(std::string_view path);

// Renames the file to its backup name, replacing an earlier backup; logs " - path", or the
// error pair when the rename fails. True on success.
bool BackupFile(const std::string& path, RunHost& host);
// Deletes the file's backup when the file exists again, otherwise renames the backup back
// (logged as by BackupFile). True unless a rename failed.
bool ResolveBackup(const std::string& path, RunHost& host);

// BackupFile for every file that matches the wildcard path (e.g. folder + "*.exe"), under
// the header "Állományok átnevezése: "; a failed rename is logged and the batch goes on.
void BackupFiles(const std::string& pattern, RunHost& host);
// What ResolveBackups did: backups renamed back, backups dropped beside a new file, and
// renames that failed.
struct ResolvedBackups {
  int restored = 0;
  int removed = 0;
  int failed = 0;
};
// Resolves every backup ("*.~*") in the folder as ResolveBackup does; with `root` (the folder
// as the run or the recovery opened it), every rename goes through its descriptor.
ResolvedBackups ResolveBackups(const std::string& folder, RunHost& host,
                               const FolderRoot* root = nullptr);

}  // namespace plq
