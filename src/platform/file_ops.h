#pragma once
// File operations of the update: attributes, and files that appear whole or not at all.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plq {

class FolderRoot;

// The process's umask, read once without changing it.
mode_t ProcessUmask();

// Stands in for the "archive alone" attributes: makes the file writable for its owner.
// A missing file, or one whose mode cannot change, is silently left as it is.
void SetArchiveOnly(const std::string& path);
// The same for a file whose status (lstat) the caller holds; the status follows the change.
// With `root`, the file lies beneath that protected folder and is changed through it.
void SetArchiveOnly(const std::string& path, struct stat& status, const FolderRoot* root = nullptr);

// A file written under a temporary name beside its final name and renamed over it at
// Commit, so the final name holds either the old content or the whole new one.
class TempFile {
 public:
  // Creates the temporary file in the folder of `finalPath`; throws OsError. With `root`, the
  // final path lies beneath that protected folder: the file is made, renamed and removed
  // through its descriptor.
  explicit TempFile(std::string finalPath, const FolderRoot* root = nullptr);
  // A new file written under its final name at once, for a folder that only the run writes
  // and clears: no rename, no temporary name. The permission bits are `mode` (default 0666)
  // less the umask. Nothing when the name exists already; throws OsError.
  static std::unique_ptr<TempFile> CreateNew(std::string finalPath, std::optional<mode_t> mode);
  ~TempFile();  // removes the temporary file (the new file) unless committed
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& FinalPath() const { return finalPath_; }
  // Where the bytes are until Commit.
  const std::string& TempPath() const { return tempPath_; }
  // Appends bytes; throws OsError.
  void Write(const char* data, std::size_t size);
  // Sets the permission bits (`mode` less the umask; default: those of the file it
  // replaces, else 0666 less the umask) and the modification time (when given), and closes; throws
  // OsError. A file made by CreateNew keeps the bits it was made with.
  void Close(std::optional<mode_t> mode, std::optional<std::time_t> mtime);
  // Closes with exactly the permission bits given (those of a file being replaced).
  void CloseKeepingMode(mode_t mode, std::optional<std::time_t> mtime);
  // Renames the closed file to its final name (a new file stays); throws OsError.
  void Commit();

 private:
  TempFile() = default;
  // Sets the bits (when given) and the time, and closes.
  void Finish(std::optional<mode_t> mode, std::optional<std::time_t> mtime);

  std::string finalPath_, tempPath_;
  int fd_ = -1;
  bool committed_ = false;
  bool inPlace_ = false;  // made by CreateNew: tempPath_ is the final name
  const FolderRoot* root_ = nullptr;
};

// The part of the path after its last "/" (the whole path without one).
std::string FileNameOf(const std::string& path);

// Copies `source` to `target` through a TempFile; throws OsError naming the failing file.
// A file that replaces another keeps the replaced file's permission bits: those of the
// target, else those of `replaced` (where the target was moved aside before the copy). A new
// file gets the source's bits less the umask. `progress`, when given, hears the bytes copied
// so far and the source's size.
void CopyFileAtomic(
    const std::string& source, const std::string& target, const std::string& replaced = {},
    const std::function<void(std::int64_t copied, std::int64_t size)>& progress = {});

// The permission bits a file written over `target` keeps: those of the target when it is a
// regular file, else those of `replaced`; nothing for a new file (an empty `target` is one).
std::optional<mode_t> KeptMode(const std::string& target, const std::string& replaced);

// CopyFileAtomic with the bits to keep already known: `kept`, else the source's less the
// umask.
void CopyFileKeeping(
    const std::string& source, const std::string& target, std::optional<mode_t> kept,
    const std::function<void(std::int64_t copied, std::int64_t size)>& progress = {});
// The same for a target beneath the protected folder `root` (null: CopyFileKeeping), written
// through its descriptor.
void CopyFileInto(const FolderRoot* root, const std::string& source, const std::string& target,
                  std::optional<mode_t> kept);

// Moves `source`, whose status (lstat) is `status`, to `target` (a rename) with the result
// CopyFileKeeping would give: the same content, permission bits (`kept`, else the source's
// less the umask) and modification time. False, with the target untouched, when the two do
// not lie on one file system or the rename fails; the caller then copies. `targetDevice`,
// when known, is the device of the target's folder (a command moves many files into one
// folder). `targetFolder`, when not -1, is that folder open (beneath `root` when there is
// one): the move then looks up no path to it.
bool MoveFileInto(const std::string& source, const struct stat& status, const std::string& target,
                  std::optional<mode_t> kept, std::optional<dev_t> targetDevice = {},
                  const FolderRoot* root = nullptr, int targetFolder = -1);

}  // namespace plq
