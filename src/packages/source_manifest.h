#pragma once
// The signed manifest of a source's version folder ("update.sig"): when it was made, the
// version folder it belongs to, and the SHA-256 and size of every file the updater may
// fetch from that folder, followed by an Ed25519 signature over those lines.
//
//   plq-manifest 1
//   created: 2026-12-15T10:20:30Z
//   version: 16.1.0.1
//   file: <sha256 hex> <size> update.mod
//   file: <sha256 hex> <size> regnum/123456.mod
//   signature: <base64 of the 64-byte signature of every byte above this line>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/signing.h"

namespace plq {

// The manifest's own name in the version folder.
inline constexpr const char* kManifestName = "update.sig";
// The most bytes read of a signed manifest, a key list or a key file: far beyond any real
// one, and what a hostile mirror can make a run hold in memory.
inline constexpr std::size_t kSignedFileLimit = 16u << 20;

struct ManifestFile {
  std::string name;  // relative to the version folder, "/" between folders (UTF-8)
  std::int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

struct SourceManifest {
  std::string created;  // UTC, "yyyy-mm-ddThh:mm:ssZ": such stamps compare byte-wise in time order
  std::string version;  // the version folder's name
  std::vector<ManifestFile> files;

  // The entry of `name` ("\" or "/" between folders; A-Z compared without regard to case,
  // as a web server holds the names in lower case), or null.
  const ManifestFile* Find(std::string_view name) const;
};

// A manifest that cannot be read or whose signature does not hold.
class ManifestError : public Error {
 public:
  using Error::Error;
};

// `time` in the manifest's stamp form.
std::string ManifestStamp(std::time_t time);

// The manifest's text with its signature line.
std::string SignManifest(const SourceManifest& manifest, const SigningKey& key);

// Checks the signature over the text, then reads it. Throws ManifestError.
SourceManifest ReadSignedManifest(const std::string& text, const VerifyingKey& key);

}  // namespace plq
