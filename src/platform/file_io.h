#pragma once
// Whole-file reads and atomic whole-file writes for the stores of this layer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plq {

// The file's bytes; nullopt when it does not exist. Throws OsError on any other failure.
std::optional<std::string> ReadWholeFile(const std::string& path);
// The same for a file that must not be longer than `limit` bytes: a longer one throws Error
// once the bound is passed, so no more than `limit` bytes are ever held.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit);

// Replaces `path` with `bytes` atomically: a temporary file beside it, fsync, rename, then
// fsync of the folder. An existing file's permissions are kept; a new one gets `newMode`
// (less the umask). Throws OsError; the old file stays whole on failure.
void WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned newMode = 0666);

// Receives a text piece by piece (a file being written, a string being built).
using ByteSink = std::function<void(std::string_view)>;
// The same for a content made piece by piece: `produce` writes it into the sink it is given
// (buffered), so that a large file never has to be held whole in memory.
void WriteFileAtomic(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                     unsigned newMode = 0666);

// Writes all `size` bytes to the open file `fd` (named `path` in errors), however many
// calls that takes. Throws OsError.
void WriteAll(int fd, const char* data, std::size_t size, const std::string& path);

// Creates the folder and its missing parents. Throws OsError.
void MakeFolders(const std::string& path, unsigned mode = 0755);

// An exclusive lock (flock) on a folder, held for the object's lifetime: serialises the
// read-change-write cycles of processes that share the folder's files. Throws OsError.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// A file open for reading at any place, closed when the object goes. Throws OsError.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // The file's size now.
  std::uint64_t Size() const;
  // Reads up to `size` bytes at `offset`: fewer only at the file's end. Throws OsError.
  std::size_t ReadAt(char* data, std::size_t size, std::uint64_t offset) const;

 private:
  std::string path_;
  int fd_;
};

}  // namespace plq
