/*
 * Copies and moves files so that the target name receives complete content in one step. The copy
 * functions share CopyFileThrough, which drives a TempFile in a fixed order: Write, then a close
 * that sets bits and time, then Commit; a TempFile destroyed before Commit removes its file.
 * MoveFileInto avoids copying when source and target lie on one file system, and returns false
 * when the caller has to copy instead. Given a FolderRoot, both ways reach the target through that
 * folder's descriptor rather than by its full path.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/error.h"
#include "platform/folder_root.h"

namespace plq {

namespace {}  // namespace

// umask() can report the mask only by setting a new one, which other threads would feel, so it is
// read from /proc. The digits are octal: "0022" gives 022, which is also the fallback when no such
// line is found. The static keeps the first result, so a later change of the umask goes unnoticed.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return static_cast<mode_t>(022);
  }();
  return mask;
}

namespace {

// "/x/a" gives "/x", "/a" gives "/" and a bare "a" gives ".", so the result can be used as a
// folder in each case.
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The permission bits of a regular file; nothing for a missing file or another kind.
std::optional<mode_t> RegularFileMode(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular file yields the bits of its target.
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777;  // the set-id bits do not pass to new content
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetArchiveOnly(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) SetArchiveOnly(path, st);
}

void SetArchiveOnly(const std::string& path, struct stat& status, const FolderRoot* root) {
  if (!S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR)) return;
  // Adds only the owner's write bit: 0444 becomes 0644.
  const mode_t mode = (status.st_mode & 07777) | S_IWUSR;
  // Failure is silent: the operation that needs the write access reports it.
  if (status.st_nlink > 1) {
    // The inode has other names (the journal's, or a file elsewhere): its mode is theirs too,
    // so the name gets a copy of its own instead.
    try {
      // Copying a file onto itself works because the source stays open on the old inode while the
      // rename gives the name a new one. The status is then read again, since it still describes
      // the old inode.
      if (root) {
        root->Copy(path, path, mode, false);
        root->Stat(path, status);
      } else {
        CopyFileKeeping(path, path, mode);
        lstat(path.c_str(), &status);
      }
    } catch (const Error&) {
    }
    // Also taken after a failed copy: a chmod here would change the mode under the file's other
    // names.
    return;
  }
  if (root ? root->ChangeMode(path, mode) : chmod(path.c_str(), mode) == 0)
    status.st_mode |= S_IWUSR;
}

TempFile::TempFile(std::string finalPath, const FolderRoot* root)
    : finalPath_(std::move(finalPath)), root_(root) {
  if (root_) {
    // The descriptor now belongs to this object; Finish or the destructor closes it.
    fd_ = root_->CreateTempBeside(finalPath_, tempPath_).Release();
    return;
  }
  // Staying in the target's folder keeps the later rename within one file system. For "/x/a" the
  // template is "/x/.a.plqtmp-XXXXXX"; mkostemp writes the letters it chose into the string
  // itself.
  tempPath_ = FolderOf(finalPath_) + "/." + FileNameOf(finalPath_) + ".plqtmp-XXXXXX";
  fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) throw OsError(errno, FileAction::Write, finalPath_);
}

std::unique_ptr<TempFile> TempFile::CreateNew(std::string finalPath, std::optional<mode_t> mode) {
  // O_EXCL makes the existence test and the creation a single step, so an existing file is neither
  // opened nor truncated.
  const int fd =
      open(finalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode & 0777 : 0666);
  if (fd < 0) {
    if (errno == EEXIST) return nullptr;
    throw OsError(errno, FileAction::Write, finalPath);
  }
  // The constructor is private, so make_unique cannot call it.
  std::unique_ptr<TempFile> file(new TempFile);
  file->fd_ = fd;
  // Copied here because the next line moves the string away.
  file->finalPath_ = finalPath;
  file->tempPath_ = std::move(finalPath);
  file->inPlace_ = true;
  return file;
}

TempFile::~TempFile() {
  // fd_ is -1 once Finish has run, so this closes only a file that was abandoned while being
  // written.
  if (fd_ >= 0) close(fd_);
  if (!committed_ && root_)
    root_->Unlink(tempPath_);
  else if (!committed_)
    unlink(tempPath_.c_str());
}

void TempFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    // write may take only part of the bytes; the loop continues from where it stopped.
    ssize_t n = write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno, FileAction::Write, finalPath_);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A mode asked for loses the umask bits (0666 under 022 gives 0644), while bits taken from the
// file being replaced are used as they are. Those are read before Commit, while the old file still
// holds the name.
void TempFile::Close(std::optional<mode_t> mode, std::optional<std::time_t> mtime) {
  if (inPlace_)
    Finish(std::nullopt, mtime);
  else if (mode)
    CloseKeepingMode(*mode & 0777 & ~ProcessUmask(), mtime);
  else
    CloseKeepingMode(RegularFileMode(finalPath_).value_or(0666 & ~ProcessUmask()), mtime);
}

void TempFile::CloseKeepingMode(mode_t mode, std::optional<std::time_t> mtime) {
  Finish(mode, mtime);
}

void TempFile::Finish(std::optional<mode_t> mode, std::optional<std::time_t> mtime) {
  if (mode && fchmod(fd_, *mode & 0777) != 0) throw OsError(errno, FileAction::Write, finalPath_);
  // The time has to be set after the last Write, which would otherwise move it to the present.
  if (mtime) {
    timespec times[2] = {{*mtime, 0}, {*mtime, 0}};
    if (futimens(fd_, times) != 0) throw OsError(errno, FileAction::Write, finalPath_);
  }
  int fd = fd_;
  // Cleared before close, because the number is given up even when close reports an error; a
  // second close in the destructor could hit a descriptor that another thread has just opened.
  fd_ = -1;
  if (close(fd) != 0) throw OsError(errno, FileAction::Write, finalPath_);
}

void TempFile::Commit() {
  if (!inPlace_ && !(root_ ? root_->Rename(tempPath_, finalPath_)
                           : rename(tempPath_.c_str(), finalPath_.c_str()) == 0))
    throw OsError(errno, FileAction::Rename, finalPath_);
  // Reached only when the rename succeeded; otherwise the destructor still removes the temporary
  // file.
  committed_ = true;
}

std::optional<mode_t> KeptMode(const std::string& target, const std::string& replaced) {
  std::optional<mode_t> kept = RegularFileMode(target);
  return kept ? kept : RegularFileMode(replaced);
}

namespace {

// The permission bits a copy or move of a source whose status is `st` gets.
mode_t ResultMode(const struct stat& st, std::optional<mode_t> kept) {
  // Kept bits are final, the source's lose the umask: 0664 under 022 gives 0644. Applying the mask
  // twice changes nothing, so a copy made after a failed move ends with the same bits.
  return kept ? *kept : st.st_mode & 0777 & ~ProcessUmask();
}

}  // namespace

namespace {

// Copies through a TempFile beside the target, made through `root` when there is one.
void CopyFileThrough(const FolderRoot* root, const std::string& source, const std::string& target,
                     std::optional<mode_t> kept,
                     const std::function<void(std::int64_t, std::int64_t)>& progress) {
  // Opened before the TempFile is made, so a source that cannot be opened leaves nothing beside
  // the target.
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw OsError(errno, FileAction::Open, source);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{in};
  struct stat st;
  if (fstat(in, &st) != 0) throw OsError(errno, FileAction::Read, source);
  TempFile out(target, root);
  // One buffer per thread: a run copies many small files, and zeroing a new one each time
  // would cost more than the copy.
  constexpr std::size_t kBuffer = 1 << 18;
  thread_local const std::unique_ptr<char[]> buffer(new char[kBuffer]);
  std::int64_t copied = 0;
  if (progress) progress(copied, st.st_size);
  for (;;) {
    ssize_t n = read(in, buffer.get(), kBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno, FileAction::Read, source);
    }
    if (n == 0) break;
    out.Write(buffer.get(), static_cast<std::size_t>(n));
    copied += n;
    if (progress) progress(copied, st.st_size);
  }
  // st_mtime counts whole seconds, so a fraction in the source's time is dropped.
  out.CloseKeepingMode(ResultMode(st, kept), st.st_mtime);
  out.Commit();
}

}  // namespace

void CopyFileAtomic(const std::string& source, const std::string& target,
                    const std::string& replaced,
                    const std::function<void(std::int64_t, std::int64_t)>& progress) {
  CopyFileKeeping(source, target, KeptMode(target, replaced), progress);
}

void CopyFileKeeping(const std::string& source, const std::string& target,
                     std::optional<mode_t> kept,
                     const std::function<void(std::int64_t, std::int64_t)>& progress) {
  CopyFileThrough(nullptr, source, target, kept, progress);
}

void CopyFileInto(const FolderRoot* root, const std::string& source, const std::string& target,
                  std::optional<mode_t> kept) {
  CopyFileThrough(root, source, target, kept, {});
}

bool MoveFileInto(const std::string& source, const struct stat& status, const std::string& target,
                  std::optional<mode_t> kept, std::optional<dev_t> targetDevice,
                  const FolderRoot* root, int targetFolder) {
  if (!S_ISREG(status.st_mode)) return false;
  // A file on another file system is never touched: the copy that follows reads it as it was.
  if (!targetDevice) {
    struct stat folder;
    if (stat(FolderOf(target).c_str(), &folder) != 0) return false;
    targetDevice = folder.st_dev;
  }
  if (*targetDevice != status.st_dev) return false;
  const mode_t mode = ResultMode(status, kept);
  // Changing the source before the move lets the target appear with its final bits at once; the
  // modification time travels with the inode.
  if ((status.st_mode & 07777) != mode && chmod(source.c_str(), mode) != 0) return false;
  if (targetFolder >= 0) return MoveFileBeside(source, targetFolder, FileNameOf(target));
  if (root) return root->MoveIn(source, target);
  // O_PATH needs no read permission on the folder and is enough for link and rename calls relative
  // to it.
  const UniqueFd folder(open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return folder && MoveFileBeside(source, folder.Get(), FileNameOf(target));
}

}  // namespace plq
