#pragma once
// A download that survives a break: the bytes received so far stay beside the target under
// "<name>.plq-part", and "<name>.plq-part.ver" records which version of the server's file
// they belong to (its ETag or Last-Modified date, or its FTP or folder time, and its size).
// The next attempt asks only for the rest of that same version.
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/transfer_sink.h"

namespace plq {

class PartialDownload : public TransferSink {
 public:
  // Looks at what an earlier attempt left for `target`. A partial without its version
  // record, or not shorter than `bound` (the size the file must have, when known), is
  // discarded.
  PartialDownload(std::string target, std::optional<std::int64_t> bound);
  ~PartialDownload() override;
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;

  // True when an earlier attempt kept bytes for `target`.
  static bool Exists(const std::string& target);

  // The bytes kept from an earlier attempt (0: none) and the version they belong to.
  std::int64_t Offset() const { return offset_; }
  const std::string& Version() const { return version_; }
  // The resumed offset when `version` is the recorded one, else 0.
  std::int64_t OffsetFor(const std::string& version) const;

  // Starts receiving the body of `version` at `from` (0 or Offset()): before the first
  // byte, the version is recorded and a fresh start empties the partial. A version that
  // cannot be recorded (empty) keeps nothing after a break. Throws OsError.
  void Begin(const std::string& version, std::int64_t from);
  // The file may grow to at most `maxBytes` (-1: no limit); a piece that would pass it is
  // refused unwritten (BodyTooLong).
  void SetLimit(std::int64_t maxBytes) { limit_ = maxBytes; }
  // Appends body bytes. Throws OsError when the disk refuses, BodyTooLong past the limit.
  void Write(const char* data, std::size_t size) override;
  // True when the body continued kept bytes.
  bool Resumed() const { return resumed_; }
  // The size of the file so far (kept bytes and those written since).
  std::int64_t Size() const { return size_; }
  // Closes the partial and renames it over the target; the version record goes. Throws
  // OsError.
  void Commit();
  // Removes the partial and its record (nothing is kept for a later attempt).
  void Discard() noexcept;

 private:
  void Close() noexcept;

  std::string target_, part_, record_;
  std::optional<std::int64_t> bound_;
  std::int64_t offset_ = 0, size_ = 0;
  std::int64_t limit_ = -1;
  std::string version_;
  int fd_ = -1;
  bool keep_ = true;
  bool resumed_ = false;  // false: nothing may be resumed from this attempt's bytes
};

}  // namespace plq
