#include "trust/verified_copy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/format_text.h"
#include "trust/signing.h"
#include "trust/texts.h"
#include "uilib/file_util.h"

namespace plq {

VerifiedCopy::VerifiedCopy(const std::string& archive, const std::string& name,
                           const SourceManifest& manifest, const std::string& parent) {
  const ManifestFile* entry = manifest.Find(name);
  const Error differs(Fmt(texts::kPackageDiffersFromManifest, name));
  if (!entry) throw differs;
  if (HoldIfPrivate(archive)) {
    // The very file that was checked while this run fetched it, unchanged since: its bytes
    // are known.
    struct stat held;
    if (manifest.checked && fstat(held_, &held) == 0 && manifest.checked->Holds(entry->name, held))
      return;
    try {
      std::int64_t read = 0;
      const std::string digest = Sha256FileHex(path_, [&](const char*, std::size_t size) {
        read += static_cast<std::int64_t>(size);
        if (read > entry->size) throw differs;
      });
      if (read != entry->size || digest != entry->sha256) throw differs;
    } catch (...) {
      Remove();
      throw;
    }
    return;
  }
  std::string pattern = PathWithSlash(parent) + "package.plqtmp-XXXXXX";
  if (!mkdtemp(pattern.data())) throw OsError(errno, FileAction::CreateFolder, pattern);
  folder_ = pattern;
  path_ = folder_ + "/" + FileNameOf(archive);
  try {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw OsError(errno, path_);
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    std::int64_t copied = 0;
    const std::string digest = Sha256FileHex(archive, [&](const char* data, std::size_t size) {
      copied += static_cast<std::int64_t>(size);
      // Longer than signed: no need to copy the rest to know.
      if (copied > entry->size) throw differs;
      WriteAll(fd, data, size, path_);
    });
    if (copied != entry->size || digest != entry->sha256) throw differs;
  } catch (...) {
    Remove();
    throw;
  }
}

VerifiedCopy::~VerifiedCopy() {
  Remove();
}

bool VerifiedCopy::HoldIfPrivate(const std::string& archive) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  // No other user may write it (an ACL that lets one shows in the group bits).
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    return false;
  }
  held_ = fd;
  // The held file itself, whatever its name in the cache comes to mean meanwhile.
  path_ = "/proc/self/fd/" + std::to_string(fd);
  return true;
}

void VerifiedCopy::Remove() noexcept {
  if (held_ >= 0) {
    ::close(held_);
    held_ = -1;
    return;
  }
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

}  // namespace plq
