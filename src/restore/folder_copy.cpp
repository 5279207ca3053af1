/*
 * Gives a file a name in another folder at the least cost the file systems allow, and creates
 * folders for such names. PlaceFile tries a rename or a link first and turns to Copy only on
 * certain errno values of that attempt. It makes no folders itself, so MakeFoldersBeneath must run
 * first where the target's may be missing.
 */
#include "restore/folder_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"

namespace plq {

namespace {

void Copy(const FolderRoot& source, const std::string& from, const FolderRoot& target,
          const std::string& to) {
  const UniqueFd in = source.Open(from, O_RDONLY);
  if (!in) throw OsError(errno, from);
  // O_EXCL makes an existing target an error instead of overwriting it; 0600 holds until PlaceFile
  // sets the final bits.
  const UniqueFd out = target.Open(to, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!out) throw OsError(errno, to);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(in.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OsError(errno, from);
    if (n == 0) break;
    WriteAll(out.Get(), buffer, static_cast<std::size_t>(n), to);
  }
  // The data must be on disk before PlaceFile may unlink the source.
  if (fsync(out.Get()) != 0) throw OsError(errno, to);
}

}  // namespace

void PlaceFile(const FolderRoot& source, const std::string& from, const FolderRoot& target,
               const std::string& to, mode_t mode, const timespec& mtime, bool move) {
  bool placed = false;
  if (move) {
    placed = source.RenameInto(from, target, to);
    if (!placed && errno != EXDEV) throw OsError(errno, from);
  } else {
    placed = source.LinkInto(from, target, to);
    if (!placed && errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP)
      throw OsError(errno, from);
  }
  if (placed && move) return;  // a rename keeps the file as it was
  if (!placed) {
    Copy(source, from, target, to);
    if (move) source.Unlink(from);
  }
  // Set after the copy, whose writes would change the time; UTIME_OMIT leaves the access time
  // alone. A linked file shares its inode with `from`, which thus gets the same bits and time.
  const timespec times[2] = {{0, UTIME_OMIT}, mtime};
  if (!target.ChangeMode(to, mode) || !target.SetTimes(to, times)) throw OsError(errno, to);
}

void MakeFoldersBeneath(const FolderRoot& root, const std::string& folder, mode_t mode) {
  const std::optional<std::string> relative = root.Relative(folder);
  if (!relative) throw OsError(EXDEV, folder);
  for (std::size_t slash = 0; slash != std::string::npos;) {
    // For "a/b" the passes try "a", then "a/b", so a parent exists before its child.
    slash = relative->find('/', slash + 1);
    const std::string part = relative->substr(0, slash);
    if (part.empty()) continue;
    struct stat st;
    if (root.Stat(part, st)) continue;
    if (!root.MakeFolder(part, mode)) throw OsError(errno, root.Path() + part);
  }
}

}  // namespace plq
