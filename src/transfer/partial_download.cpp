/*
 * Collects a download in a part file beside its target, with a record naming the version those
 * bytes belong to. The constructor picks up an earlier part only if its record can be read, and
 * OffsetFor tells the caller where to resume. Begin then opens the part for appending, Write
 * extends it, and Commit renames it over the target.
 */
#include "transfer/partial_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/halt_point.h"
#include "transfer/transfer_bounds.h"

namespace plq {

PartialDownload::PartialDownload(std::string target, std::optional<std::int64_t> bound)
    : target_(std::move(target)),
      part_(target_ + ".plq-part"),
      record_(target_ + ".plq-part.ver"),
      bound_(bound) {
  struct stat st;
  const std::optional<std::string> record = ReadWholeFile(record_);
  // The size test is strict: with a bound of 100, a part of 99 bytes is kept and one of 100 is
  // discarded.
  if (record && !record->empty() && ::stat(part_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (!bound_ || st.st_size < *bound_)) {
    version_ = *record;
    offset_ = st.st_size;
  } else {
    Discard();
  }
}

bool PartialDownload::Exists(const std::string& target) {
  struct stat st;
  return ::stat((target + ".plq-part").c_str(), &st) == 0;
}

PartialDownload::~PartialDownload() {
  Close();
  if (!keep_) Discard();
}

std::int64_t PartialDownload::OffsetFor(const std::string& version) const {
  return !version.empty() && version == version_ ? offset_ : 0;
}

void PartialDownload::Begin(const std::string& version, std::int64_t from) {
  Close();
  // The part is opened for appending, so any other offset or version would join bytes that do not
  // belong together.
  if (from != 0 && (from != offset_ || version != version_))
    throw Error(target_ + ": a folytatás helye nem egyezik (" + std::to_string(from) + ")");
  if (from == 0) {
    // A fresh start: the record goes first, so that a break before the new one is written
    // leaves nothing that claims the old version.
    Discard();
    if (!version.empty()) WriteFileAtomic(record_, version, 0644);
  }
  // Without a version nothing could match these bytes later, so the destructor removes them.
  keep_ = !version.empty();
  fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) throw OsError(errno, part_);
  size_ = from;
  resumed_ = from > 0;
}

void PartialDownload::Write(const char* data, std::size_t size) {
  if (fd_ < 0) throw Error(target_ + ": nincs megkezdett letöltés");
  // Compared by subtraction so the sum cannot overflow: with a limit of 100 and 90 held, 10 more
  // bytes pass, while 11 throw before any is written.
  if (limit_ >= 0 && static_cast<std::int64_t>(size) > limit_ - size_) throw BodyTooLong(limit_);
  WriteAll(fd_, data, size, part_);
  size_ += static_cast<std::int64_t>(size);
  HaltPoint("transfer");
}

void PartialDownload::Commit() {
  if (fd_ < 0) Begin(version_, offset_);  // nothing arrived: the kept bytes are the file
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw OsError(errno, part_);
  // The rename comes before the record's removal: a break between them leaves a record without a
  // part, which the constructor discards.
  if (::rename(part_.c_str(), target_.c_str()) != 0) throw OsError(errno, target_);
  ::unlink(record_.c_str());
  keep_ = true;
}

void PartialDownload::Discard() noexcept {
  Close();
  ::unlink(record_.c_str());
  ::unlink(part_.c_str());
  offset_ = 0;
  version_.clear();
}

void PartialDownload::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace plq
