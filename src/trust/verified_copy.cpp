#include "trust/verified_copy.h"

#include <fcntl.h>
#include <stdlib.h>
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

void VerifiedCopy::Remove() noexcept {
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

}  // namespace plq
