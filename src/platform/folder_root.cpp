/*
 * Carries out file operations beneath one folder held open by descriptor, so that no symbolic link
 * or ".." can lead them out of it. Relative turns a name into one relative to the folder, ParentOf
 * opens the parent through OpenBeneath and splits off the last component, and the system call then
 * acts on that single component. Most single-step operations return false with errno set, while
 * those that copy or write content throw OsError. New content goes through CreateTemp and a rename
 * within the same parent. MoveFileBeside brings in a file from outside by its ordinary path.
 */
#include "platform/folder_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "platform/error.h"
#include "platform/reserved_names.h"

namespace plq {

namespace {

// The first flag refuses any step that leaves the starting folder, including absolute paths; the
// second refuses links even when they stay inside.
constexpr unsigned long long kBeneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;

int OpenAt2(int dirFd, const char* name, int flags, mode_t mode, unsigned long long resolve) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  // openat2 rejects a mode when nothing is to be created, where plain open would ignore it.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = resolve;
  for (;;) {
    const long fd = syscall(SYS_openat2, dirFd, name, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EAGAIN || errno == EINTR) continue;  // a rename elsewhere raced the walk
    // A way out of the folder is refused as a link on the way is: never as EXDEV, which a
    // caller reads as "another file system".
    if (errno == EXDEV) errno = ELOOP;
    return -1;
  }
}

std::string TempNameFor(const std::string& leaf) {
  // One generator per thread needs no lock. Names may still collide, so callers create them in a
  // way that fails with EEXIST and then try another.
  static thread_local std::mt19937 random{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = "." + leaf + kTempFileMark + "-";
  // The size less one leaves out the terminating zero, so the index runs over the 62 letters and
  // digits.
  for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
  return name;
}

// Reports failure through errno instead of throwing, since its callers know which file to name in
// the error.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Tries three ways in turn: a direct link when the name is free, a link under a temporary name
// renamed over an existing target, and a plain rename. Success means the target holds the file,
// even if the source name could not be removed.
bool MoveFileBeside(const std::string& source, int folder, const std::string& leaf) {
  // A rename from one folder into another takes the file system's one rename lock, so
  // moves out of the staging folder on several threads would wait on each other. A link
  // into the folder, and a rename within it, take only that folder's lock.
  if (linkat(AT_FDCWD, source.c_str(), folder, leaf.c_str(), 0) == 0) {
    unlink(source.c_str());  // a staged name left behind goes with the staging folder
    return true;
  }
  if (errno == EEXIST) {
    // The target is there: the new file gets a name beside it first, then replaces it at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string temp = TempNameFor(leaf);
      // Only a temporary name already taken is worth another attempt; any other failure leaves the
      // loop for the plain rename.
      if (linkat(AT_FDCWD, source.c_str(), folder, temp.c_str(), 0) != 0) {
        if (errno == EEXIST) continue;
        break;
      }
      if (renameat(folder, temp.c_str(), folder, leaf.c_str()) != 0) {
        // unlinkat may overwrite errno, and the caller needs the reason the rename failed.
        const int error = errno;
        unlinkat(folder, temp.c_str(), 0);
        errno = error;
        return false;
      }
      unlink(source.c_str());
      return true;
    }
  }
  // Where no link can be made (a file system without them, links refused): a plain rename.
  return renameat(AT_FDCWD, source.c_str(), folder, leaf.c_str()) == 0;
}

int OpenBeneath(int dirFd, const std::string& name, int flags, mode_t mode) {
  return OpenAt2(dirFd, name.c_str(), flags, mode, kBeneath);
}

FolderRoot::FolderRoot(std::string folder) : path_(std::move(folder)) {
  // The closing slash makes the prefix test in Relative respect whole components: "/srv/app/" is
  // no prefix of "/srv/apple".
  if (path_.empty() || path_.back() != '/') path_ += '/';
  // Links are refused in the folder's own path too. The beneath rule cannot apply here, as the
  // path may be absolute.
  fd_ = UniqueFd(OpenAt2(AT_FDCWD, path_.c_str(), O_RDONLY | O_DIRECTORY, 0, RESOLVE_NO_SYMLINKS));
  if (!fd_) throw OsError(errno, FileAction::Open, path_);
}

// With the folder "/srv/app/", "/srv/app/x/y" gives "x/y", "/srv/app" gives an empty string and
// "/srv/apple" gives nothing. A relative name passes through as it is, ".." included; OpenBeneath
// and ParentOf deal with that.
std::optional<std::string> FolderRoot::Relative(const std::string& name) const {
  if (name.empty() || name.front() != '/') return name;
  if (name.size() < path_.size() || name.compare(0, path_.size(), path_) != 0) {
    if (name + "/" == path_) return std::string();
    return std::nullopt;
  }
  return name.substr(path_.size());
}

// For "a/b/c" it opens "a/b" and leaves "c" as the leaf. parent.fd is either this object's own
// descriptor or the one held in parent.owned, so it must not be used after the Parent is gone.
bool FolderRoot::ParentOf(const std::string& name, Parent& parent) const {
  std::optional<std::string> rel = Relative(name);
  if (!rel) {
    errno = EXDEV;
    return false;
  }
  while (!rel->empty() && rel->back() == '/') rel->pop_back();
  if (rel->empty()) {
    errno = EINVAL;  // the folder itself has no entry of its own here
    return false;
  }
  const std::size_t slash = rel->rfind('/');
  if (slash == std::string::npos) {
    parent.fd = fd_.Get();
    parent.leaf = *rel;
  } else {
    // O_PATH is enough to anchor the later calls and needs no read permission on the parent.
    parent.owned = UniqueFd(OpenBeneath(fd_.Get(), rel->substr(0, slash), O_PATH | O_DIRECTORY));
    if (!parent.owned) return false;
    parent.fd = parent.owned.Get();
    parent.leaf = rel->substr(slash + 1);
  }
  // The leaf goes to calls that do not apply the beneath rule, so ".." would step out of the
  // parent here.
  if (parent.leaf == "." || parent.leaf == "..") {
    errno = EINVAL;
    return false;
  }
  return true;
}

UniqueFd FolderRoot::Open(const std::string& name, int flags, mode_t mode) const {
  const std::optional<std::string> rel = Relative(name);
  if (!rel) {
    errno = EXDEV;
    return UniqueFd();
  }
  // An empty relative name means the folder itself, which the system call accepts only as ".".
  return UniqueFd(OpenBeneath(fd_.Get(), rel->empty() ? "." : *rel, flags, mode));
}

bool FolderRoot::Stat(const std::string& name, struct stat& status) const {
  Parent p;
  // A link is described itself, not its target, so callers can tell a real folder from a link to
  // one.
  return ParentOf(name, p) && fstatat(p.fd, p.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FolderRoot::Rename(const std::string& from, const std::string& to) const {
  return RenameInto(from, *this, to);
}

// Each name is resolved beneath its own root, so a file can pass between two protected folders
// with both ends held by descriptor.
bool FolderRoot::RenameInto(const std::string& from, const FolderRoot& target,
                            const std::string& to) const {
  Parent a, b;
  return ParentOf(from, a) && target.ParentOf(to, b) &&
         renameat(a.fd, a.leaf.c_str(), b.fd, b.leaf.c_str()) == 0;
}

bool FolderRoot::Link(const std::string& from, const std::string& to) const {
  return LinkInto(from, *this, to);
}

bool FolderRoot::LinkInto(const std::string& from, const FolderRoot& target,
                          const std::string& to) const {
  Parent a, b;
  return ParentOf(from, a) && target.ParentOf(to, b) &&
         linkat(a.fd, a.leaf.c_str(), b.fd, b.leaf.c_str(), 0) == 0;
}

bool FolderRoot::Unlink(const std::string& name) const {
  Parent p;
  return ParentOf(name, p) && unlinkat(p.fd, p.leaf.c_str(), 0) == 0;
}

bool FolderRoot::RemoveFolder(const std::string& name) const {
  Parent p;
  // Removes only an empty folder; RemoveTree empties it first.
  return ParentOf(name, p) && unlinkat(p.fd, p.leaf.c_str(), AT_REMOVEDIR) == 0;
}

bool FolderRoot::MakeFolder(const std::string& name, mode_t mode) const {
  Parent p;
  return ParentOf(name, p) && mkdirat(p.fd, p.leaf.c_str(), mode) == 0;
}

bool FolderRoot::ChangeMode(const std::string& name, mode_t mode) const {
  Parent p;
  // Refused for a link (EOPNOTSUPP): its target's bits are not the run's to change.
  return ParentOf(name, p) && fchmodat(p.fd, p.leaf.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FolderRoot::SetTimes(const std::string& name, const timespec times[2]) const {
  Parent p;
  return ParentOf(name, p) && utimensat(p.fd, p.leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

void FolderRoot::Copy(const std::string& from, const std::string& to, mode_t mode,
                      bool durable) const {
  // Source and target may be the same name: the open descriptor keeps the old inode readable while
  // the rename puts the copy in its place.
  UniqueFd in = Open(from, O_RDONLY | O_NOFOLLOW);
  if (!in) throw OsError(errno, FileAction::Open, from);
  CopyFrom(in.Get(), from, to, mode, durable);
}

// Reads from the descriptor's current position to the end and leaves it open for the caller.
// `durable` syncs the file itself before the rename; the folder entry needs SyncFolder as well.
void FolderRoot::CopyFrom(int sourceFd, const std::string& from, const std::string& to, mode_t mode,
                          bool durable) const {
  struct stat st;
  if (fstat(sourceFd, &st) != 0) throw OsError(errno, FileAction::Read, from);
  // A folder, pipe or device is refused before a temporary file is made.
  if (!S_ISREG(st.st_mode)) throw OsError(EINVAL, FileAction::Read, from);
  Parent p;
  if (!ParentOf(to, p)) throw OsError(errno, FileAction::Write, to);
  std::string temp;
  // Stands outside the try block: if it throws, there is no temporary file to remove.
  UniqueFd out = CreateTemp(p, to, temp);
  try {
    std::vector<char> buffer(1 << 18);
    for (;;) {
      const ssize_t n = read(sourceFd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw OsError(errno, FileAction::Read, from);
      }
      if (n == 0) break;
      if (!WriteAll(out.Get(), buffer.data(), static_cast<std::size_t>(n)))
        throw OsError(errno, FileAction::Write, to);
    }
    const timespec times[2] = {st.st_mtim, st.st_mtim};
    // Bits and time come after the last write, which would change the time again. The mode is
    // applied exactly, with no umask taken off.
    if (fchmod(out.Get(), mode & 07777) != 0 || futimens(out.Get(), times) != 0 ||
        (durable && fsync(out.Get()) != 0))
      throw OsError(errno, FileAction::Write, to);
    out.Reset();
    if (renameat(p.fd, temp.c_str(), p.fd, p.leaf.c_str()) != 0)
      throw OsError(errno, FileAction::Rename, to);
  } catch (...) {
    unlinkat(p.fd, temp.c_str(), 0);
    throw;
  }
}

UniqueFd FolderRoot::CreateTempBeside(const std::string& name, std::string& tempPath) const {
  Parent p;
  if (!ParentOf(name, p)) throw OsError(errno, FileAction::Write, name);
  std::string temp;
  UniqueFd fd = CreateTemp(p, name, temp);
  // Cannot be empty of a value here, because ParentOf has already accepted the name.
  std::string rel = *Relative(name);
  const std::size_t slash = rel.rfind('/');
  // For "sub/a" under "/srv/app/" this gives "/srv/app/sub/" followed by the temporary name, a
  // full path that Rename and Unlink accept again.
  tempPath = path_ + (slash == std::string::npos ? "" : rel.substr(0, slash + 1)) + temp;
  return fd;
}

void FolderRoot::MakeFolders(const std::string& name, mode_t mode) const {
  const std::optional<std::string> rel = Relative(name);
  if (!rel) throw OsError(EXDEV, FileAction::CreateFolder, name);
  // Outermost first, each beneath the folder: a link on the way fails instead of leading out.
  for (std::size_t end = 0; end != std::string::npos;) {
    // For "a/b/c" the parts are "a", "a/b" and "a/b/c"; the last comes when no further slash is
    // found.
    end = rel->find('/', end + 1);
    const std::string part = rel->substr(0, end);
    // Skips the repeats that doubled or trailing slashes produce: "a//b" also yields "a/".
    if (part.empty() || part.back() == '/') continue;
    struct stat st;
    if (Stat(part, st) && S_ISDIR(st.st_mode)) continue;
    // EEXIST is fine when another process has just made the same folder. A link in that place also
    // gives EEXIST, but Stat does not see it as a folder, so it throws.
    if (!MakeFolder(part, mode) && !(errno == EEXIST && Stat(part, st) && S_ISDIR(st.st_mode)))
      throw OsError(errno, FileAction::CreateFolder, path_ + part);
  }
}

bool FolderRoot::MoveIn(const std::string& source, const std::string& to) const {
  Parent p;
  // Only the target is held beneath the folder; the source is an ordinary path.
  return ParentOf(to, p) && MoveFileBeside(source, p.fd, p.leaf);
}

UniqueFd FolderRoot::CreateTemp(const Parent& p, const std::string& shown,
                                std::string& temp) const {
  UniqueFd out;
  for (int attempt = 0; attempt < 100 && !out; ++attempt) {
    temp = TempNameFor(p.leaf);
    // Mode 0600 keeps the content private until the caller sets the final bits; O_EXCL ensures the
    // file is a new one.
    out = UniqueFd(OpenBeneath(p.fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (!out && errno != EEXIST) break;
  }
  if (!out) throw OsError(errno, FileAction::Write, shown);
  return out;
}

void FolderRoot::WriteAtomic(const std::string& name, std::string_view bytes, mode_t mode) const {
  Parent p;
  if (!ParentOf(name, p)) throw OsError(errno, FileAction::Write, name);
  std::string temp;
  UniqueFd out = CreateTemp(p, name, temp);
  try {
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (!WriteAll(out.Get(), bytes.data(), bytes.size()) || fchmod(out.Get(), mode & 07777) != 0 ||
        fsync(out.Get()) != 0)
      throw OsError(errno, FileAction::Write, name);
    out.Reset();
    if (renameat(p.fd, temp.c_str(), p.fd, p.leaf.c_str()) != 0)
      throw OsError(errno, FileAction::Rename, name);
  } catch (...) {
    unlinkat(p.fd, temp.c_str(), 0);
    throw;
  }
  // Makes the rename itself last through a crash. An error from here on comes after the new
  // content has taken the name.
  if (fsync(p.fd == fd_.Get() ? fd_.Get() : p.fd) != 0) {
    // An O_PATH descriptor cannot be synced: the folder is opened for it.
    UniqueFd folder(openat(p.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || fsync(folder.Get()) != 0) throw OsError(errno, FileAction::Write, name);
  }
}

std::vector<std::string> FolderRoot::Names(const std::string& name) const {
  std::vector<std::string> names;
  UniqueFd dirFd = Open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  // A folder that is absent or cannot be opened looks the same as an empty one.
  if (!dirFd) return names;
  DIR* dir = fdopendir(dirFd.Get());
  if (!dir) return names;
  // closedir closes the descriptor, so keeping it here as well would close it twice. Until
  // fdopendir succeeds, UniqueFd still closes it on the early return.
  dirFd.Release();  // the listing owns it now
  while (dirent* e = readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry != "." && entry != "..") names.push_back(entry);
  }
  closedir(dir);
  return names;
}

// Works from the leaves up and reports no failure: what cannot be removed stays, and so do the
// folders above it. A link is unlinked itself and not followed.
void FolderRoot::RemoveTree(const std::string& name) const {
  struct stat st;
  if (!Stat(name, st)) return;
  if (S_ISDIR(st.st_mode)) {
    std::string base = *Relative(name);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Names returns a finished list with its descriptor closed, so deleting does not disturb a
    // running listing and deep trees do not hold one descriptor per level.
    for (const auto& entry : Names(name)) RemoveTree(base + "/" + entry);
    RemoveFolder(name);
    return;
  }
  Unlink(name);
}

// Needed after names in the folder are made, renamed or removed, if those changes must survive a
// crash; syncing a file does not cover its entry.
void FolderRoot::SyncFolder(const std::string& name) const {
  UniqueFd dir = Open(name, O_RDONLY | O_DIRECTORY);
  if (!dir || fsync(dir.Get()) != 0) throw OsError(errno, path_ + *Relative(name));
}

}  // namespace plq
