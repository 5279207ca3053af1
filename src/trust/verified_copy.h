#pragma once
// A package of a signed source is unpacked from a private copy made from the very bytes that
// were hashed: what was checked against the manifest is what is unpacked, whatever happens
// to the cached file between its check and its unpacking.
#include <string>

#include "trust/source_manifest.h"

namespace plq {

class VerifiedCopy {
 public:
  // Copies `archive` into a new private folder (mode 0700) inside `parent`, under the
  // archive's own file name, hashing it as it goes. Throws Error, leaving nothing, when the
  // bytes differ from the entry of `name` in `manifest` (or it has none), OsError when the
  // copy cannot be made.
  VerifiedCopy(const std::string& archive, const std::string& name, const SourceManifest& manifest,
               const std::string& parent);
  // Removes the copy and its folder.
  ~VerifiedCopy();
  VerifiedCopy(const VerifiedCopy&) = delete;
  VerifiedCopy& operator=(const VerifiedCopy&) = delete;

  // The copy, to unpack.
  const std::string& Path() const { return path_; }

 private:
  void Remove() noexcept;

  std::string folder_, path_;
};

}  // namespace plq
