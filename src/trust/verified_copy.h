#pragma once
// A package of a signed source is unpacked from the very bytes that were hashed: what was
// checked against the manifest is what is unpacked, whatever happens to the cached file's
// name between its check and its unpacking. A cached file of this process's user that no
// other user may write is held open and checked and unpacked through that one descriptor
// (nothing is written again: a rename over its name leaves the held file as it was); any
// other is copied into a private folder from the bytes as they are hashed.
#include <string>

#include "trust/source_manifest.h"

namespace plq {

class VerifiedCopy {
 public:
  // Holds `archive`, or copies it into a new private folder (mode 0700) inside `parent`
  // under the archive's own file name, hashing it as it goes. Throws Error, leaving
  // nothing, when the bytes differ from the entry of `name` in `manifest` (or it has none),
  // OsError when the copy cannot be made.
  VerifiedCopy(const std::string& archive, const std::string& name, const SourceManifest& manifest,
               const std::string& parent);
  // Removes the copy and its folder, or lets the held file go.
  ~VerifiedCopy();
  VerifiedCopy(const VerifiedCopy&) = delete;
  VerifiedCopy& operator=(const VerifiedCopy&) = delete;

  // The checked bytes, to unpack: the held file or the copy.
  const std::string& Path() const { return path_; }

 private:
  // Holds `archive` when no other user may change its bytes.
  bool HoldIfPrivate(const std::string& archive);
  void Remove() noexcept;

  std::string folder_, path_;
  int held_ = -1;
};

}  // namespace plq
