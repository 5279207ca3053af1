#pragma once
// The source's key list ("update.keys"): a root key, which the installations trust and the
// vendor keeps offline, certifies the signing keys that sign the manifests, each until a
// time. Rotating the signing key is a new list; revoking one is a list without it. Each list
// has its own number, one more than the list before, and an end: an installation keeps the
// newest it accepted and takes no older one, so a mirror cannot bring back a list that still
// certifies a key the vendor has dropped.
//
//   plq-keys 2
//   created: 2026-12-15T10:20:30Z
//   expires: 2027-03-15T10:20:30Z
//   version: 7
//   key: <base64 of the signing key's 32 bytes> <expires>
//   signature: <base64 of the root key's signature of every byte above this line>
//
// A list of format 1 (made before lists had numbers) has neither "expires" nor "version"; it
// reads as version 0.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trust/signed_text.h"
#include "trust/signing.h"

namespace plq {

// The key list's own name in the version folder.
inline constexpr const char* kKeyListName = "update.keys";

struct CertifiedKey {
  std::string raw;      // the signing key's 32 bytes
  std::string expires;  // a stamp (ManifestStamp)
};

struct KeyList {
  std::string created;
  std::string expires;        // the list's own end; empty in a list of format 1
  std::uint64_t version = 0;  // 0: a list of format 1, whose place in time is unknown
  std::vector<CertifiedKey> keys;

  // The certificate of the key with these 32 bytes, or null.
  const CertifiedKey* Find(std::string_view raw) const;
};

// The list's text (format 2) signed with the root key. Throws Error for a list without a
// version or an end.
std::string SignKeyList(const KeyList& list, const SigningKey& root);

// Checks the signature with `root`, then reads the list. Throws ManifestError.
KeyList ReadSignedKeyList(const std::string& text, const VerifyingKey& root);

// The version a key list's text states, read without checking its signature (for the
// vendor's tool, which continues its own count); 0 when there is none.
std::uint64_t UncheckedKeyListVersion(std::string_view text);

}  // namespace plq
