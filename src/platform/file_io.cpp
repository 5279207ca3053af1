/*
 * Reads and replaces whole files, creates folder chains and locks folders, all on raw descriptors.
 * A replacement is written to a temporary file in the target's own folder and renamed over it only
 * once its bytes are synced, so readers find either the old content or the new. Reads, writes and
 * the lock wait repeat when a signal interrupts them, because EINTR is not a failure.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/error.h"

namespace plq {
namespace {

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the error of close.
  int Close() {
    int rc = close(fd_);
    // Forgotten even when close fails; otherwise the destructor would close the same number again,
    // and by then it could belong to another file.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// "a.ini" gives ".", "/a.ini" gives "/", and "/etc/a.ini" gives "/etc".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void WriteAll(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno, FileAction::Write, name);
    }
    // write may take fewer bytes than offered, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // npos is the largest size_t, so the limit check never triggers.
  return ReadWholeFile(path, std::string::npos);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // ENOENT also covers a missing parent folder.
    if (errno == ENOENT) return std::nullopt;
    throw OsError(errno, FileAction::Open, path);
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno, FileAction::Read, path);
    }
    if (n == 0) return out;
    // Never more than the bound in memory, whatever the file holds or keeps growing to.
    if (static_cast<std::size_t>(n) > limit - out.size())
      throw Error("Az állomány túl nagy: " + path + " (legfeljebb " + std::to_string(limit) +
                  " byte)");
    out.append(buffer, static_cast<size_t>(n));
  }
}

void WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned newMode) {
  WriteFileAtomic(
      path, [bytes](const ByteSink& out) { out(bytes); }, newMode);
}

void WriteFileAtomic(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                     unsigned newMode) {
  mode_t mode;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once. A newMode of 0666 under
    // mask 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode = static_cast<mode_t>(newMode) & ~mask;
  }
  // Named as every temporary file of plq is, so that one left by a crash is found and removed.
  const std::string folder = FolderOf(path);
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name. Staying in the target's
  // folder keeps the rename within one file system.
  std::string temp = folder + "/." + path.substr(path.rfind('/') + 1) + ".plqtmp-XXXXXX";
  // mkostemp overwrites the X's in place, so it needs a writable, terminated copy.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd fd(mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) throw OsError(errno, FileAction::Write, path);
  temp = name.data();
  try {
    // mkostemp creates the file as 0600. fchmod ignores the umask, which is why the mask was
    // already taken off the mode.
    if (fchmod(fd.get(), mode) != 0) throw OsError(errno, FileAction::Write, temp);
    constexpr std::size_t kBuffer = 1 << 16;
    std::string buffer;
    buffer.reserve(kBuffer);
    produce([&](std::string_view piece) {
      // Flushing first keeps the bytes in order when a large piece bypasses the buffer. With 60000
      // bytes held, a piece of 10000 would pass 65536, so the 60000 go out and the piece starts a
      // new buffer.
      if (buffer.size() + piece.size() > kBuffer) {
        WriteAll(fd.get(), buffer, temp);
        buffer.clear();
      }
      if (piece.size() >= kBuffer)
        WriteAll(fd.get(), piece, temp);
      else
        buffer.append(piece);
    });
    WriteAll(fd.get(), buffer, temp);
    // Without this sync before the rename, a crash could leave the new name on incomplete data.
    if (fsync(fd.get()) != 0) throw OsError(errno, FileAction::Write, temp);
    // Closed inside the try, so that an error reported this late still prevents the rename.
    if (fd.Close() != 0) throw OsError(errno, FileAction::Write, temp);
    if (rename(temp.c_str(), path.c_str()) != 0) throw OsError(errno, FileAction::Rename, path);
  } catch (...) {
    // Exceptions thrown by produce also end here, with the target untouched.
    unlink(temp.c_str());
    throw;
  }
  // Make the rename itself durable; a failure here leaves a whole file either way.
  Fd dir(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
}

void MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return;
  // Starting at 1 skips a leading slash: "/a/b" creates "/a", then "/a/b".
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      throw OsError(errno, FileAction::CreateFolder, part);
  }
  // EEXIST is also reported for a plain file of that name, so the end result is checked to be a
  // folder.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw OsError(errno, FileAction::CreateFolder, path);
  if (!S_ISDIR(st.st_mode)) throw OsError(ENOTDIR, FileAction::CreateFolder, path);
}

FolderLock::FolderLock(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) throw OsError(errno, FileAction::Lock, folder);
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // close may change errno. It is called here because no destructor runs for an object whose
    // constructor throws.
    int code = errno;
    close(fd_);
    throw OsError(code, FileAction::Lock, folder);
  }
}

FolderLock::~FolderLock() {
  close(fd_);
}

ReadOnlyFile::ReadOnlyFile(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) throw OsError(errno, path_);
}

ReadOnlyFile::~ReadOnlyFile() {
  ::close(fd_);
}

std::uint64_t ReadOnlyFile::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw OsError(errno, path_);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t ReadOnlyFile::ReadAt(char* data, std::size_t size, std::uint64_t offset) const {
  std::size_t done = 0;
  while (done < size) {
    // pread leaves the descriptor's position alone, so reads at different offsets do not disturb
    // each other.
    const ssize_t got = ::pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw OsError(errno, path_);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno, path);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace plq
