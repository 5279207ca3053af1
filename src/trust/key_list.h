#pragma once
// The source's key list ("update.keys"): a root key, which the installations trust and the
// vendor keeps offline, certifies the signing keys that sign the manifests, each until a
// time. Rotating the signing key is a new list; revoking one is a list without it.
//
//   plq-keys 1
//   created: 2026-12-15T10:20:30Z
//   key: <base64 of the signing key's 32 bytes> <expires>
//   signature: <base64 of the root key's signature of every byte above this line>
#include <ctime>
#include <memory>
#include <string>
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
  std::vector<CertifiedKey> keys;
};

// The list's text signed with the root key.
std::string SignKeyList(const KeyList& list, const SigningKey& root);

// Checks the signature with `root`, then reads the list. Throws ManifestError.
KeyList ReadSignedKeyList(const std::string& text, const VerifyingKey& root);

}  // namespace plq
