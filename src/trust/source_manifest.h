#pragma once
// The signed manifest of a source's version folder ("update.sig"): when it was made, until
// when it holds, its place in the source's sequence of publications, the version folder it
// belongs to, the key that signed it, and the SHA-256 and size of every file the updater may
// fetch from that folder, followed by an Ed25519 signature over those lines. The vendor's
// rules for single modules come last and are signed with the rest, so no mirror can start,
// speed up, stop or lift them: a module rolled out gradually (from when, over how many
// seconds), one halted (no installation takes it now), one recalled (taken back where it was
// installed). A manifest without such lines sets no rule.
//
//   plq-manifest 2
//   created: 2026-12-15T10:20:30Z
//   expires: 2027-01-29T10:20:30Z
//   sequence: 17
//   version: 16.1.0.1
//   key: <SHA-256 hex of the signing key's 32 bytes>
//   file: <sha256 hex> <size> update.mod
//   file: <sha256 hex> <size> regnum/123456.mod
//   rollout: 2027-01-04T06:00:00Z 172800 0003
//   halt: 0004
//   recall: 0002
//   signature: <base64 of the 64-byte signature of every byte above this line>
//
// A newer format (a higher number in the heading) may add lines; this reader ignores those it
// does not know unless the manifest names them in its "critical:" line (see signed_text.h).
// File names are plain relative paths, each listed once.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trust/checked_files.h"
#include "trust/signed_text.h"
#include "trust/signing.h"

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

// A module brought to the installations gradually: each one takes it at `start` + its place
// in the rollout (0 to 1) × `seconds`.
struct ManifestRollout {
  std::string start;  // a stamp (ManifestStamp)
  std::int64_t seconds = 0;
  std::string module;  // the catalogue's name, compared byte-wise
};

// The vendor's rules for single modules.
struct ModuleRules {
  std::vector<ManifestRollout> rollouts;
  std::vector<std::string> halted, recalled;  // module names

  bool empty() const { return rollouts.empty() && halted.empty() && recalled.empty(); }
  // The rollout of `module`, or null when it is not rolled out gradually.
  const ManifestRollout* RolloutOf(std::string_view module) const;
  bool IsHalted(std::string_view module) const;
  bool IsRecalled(std::string_view module) const;
};

struct SourceManifest : ModuleRules {
  std::string created;  // UTC stamps (ManifestStamp)
  std::string expires;
  std::uint64_t sequence = 0;  // strictly increasing per source
  std::string version;         // the version folder's name
  std::string keyId;           // VerifyingKey::Id of the signing key
  std::vector<ManifestFile> files;
  // The files of this run found to match their entries (copies of the manifest share it).
  std::shared_ptr<CheckedFiles> checked = std::make_shared<CheckedFiles>();

  // The entry of `name` ("\" or "/" between folders; A-Z compared without regard to case,
  // as a web server holds the names in lower case), or null.
  const ManifestFile* Find(std::string_view name) const;
};

// The manifest's text with its signature line; the key line names `key`.
std::string SignManifest(SourceManifest manifest, const SigningKey& key);

// Checks the signature over the text with `key`, then reads it. Throws ManifestError, also for
// a manifest that lists a name twice or a name that is not a plain relative path.
SourceManifest ReadSignedManifest(const std::string& text, const VerifyingKey& key);

// The sequence number a manifest's text states, read without checking its signature (for
// the vendor's tool, which continues its own source's sequence); 0 when there is none.
std::uint64_t UncheckedSequence(std::string_view text);
// A manifest's text read without checking its signature: only for the vendor's tool, which
// publishes its own folder again (its files, rules and sequence continue). Throws
// ManifestError.
SourceManifest UncheckedManifest(std::string_view text);
// The key a manifest's text names, read without checking its signature: only for telling
// the user which key it claims.
std::string UncheckedKeyId(std::string_view text);

}  // namespace plq
