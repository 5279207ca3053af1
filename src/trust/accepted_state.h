#pragma once
// What an installation keeps of the signed sources it accepted, so that nothing a mirror can
// serve later lowers it:
//
// - per version folder, the newest manifest accepted: "<sequence> <SHA-256 of its text> <id of
//   the key that signed it> <id of the root that signed it or certified that key>";
// - per root key, the newest numbered key list accepted from it: "<version> <SHA-256 of its
//   text>".
//
// A later manifest must have a greater sequence (or be that very text), a later key list a
// greater version (or be that very text). A stored manifest is set aside only by what the
// vendor or the administrator decided: a newer accepted key list of its root that no longer
// certifies its key (how the vendor recovers from a stolen signing key that pushed a huge
// sequence), or its root gone from the updater's configuration. A missing, older or failed
// key list sets nothing aside.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trust/key_list.h"

namespace plq {

struct AcceptedManifest {
  std::uint64_t sequence = 0;
  std::string sha256;  // of the manifest's whole text
  std::string keyId;   // VerifyingKey::Id of the key that signed it
  // The root that signed it (then keyId) or certified keyId; empty in a value stored before
  // roots were kept.
  std::string rootId;
};

// Null for a value that is not one (the stored state then protects nothing, as before any).
std::optional<AcceptedManifest> ParseAcceptedManifest(std::string_view value);
std::string FormatAcceptedManifest(const AcceptedManifest& accepted);

struct AcceptedKeyList {
  std::uint64_t version = 0;
  std::string sha256;  // of the list's whole text
};

std::optional<AcceptedKeyList> ParseAcceptedKeyList(std::string_view value);
std::string FormatAcceptedKeyList(const AcceptedKeyList& accepted);

// A key list this run has read, against the newest accepted from the same root.
enum class KeyListStanding {
  Unnumbered,   // format 1: taken only while no numbered list was accepted; decides nothing
  Older,        // a lower version than accepted, or a format-1 list after a numbered one
  Conflicting,  // the accepted version with other content
  Same,         // the very list accepted
  Newer,        // to be kept as the newest
};
KeyListStanding JudgeKeyList(const KeyList& list, const std::string& sha256,
                             const std::optional<AcceptedKeyList>& accepted);

// A numbered key list this run accepted (Same or Newer) and the id of the root that signed it.
struct HeldKeyList {
  const KeyList* list = nullptr;
  std::string rootId;
};

// Whether `accepted` still holds back older manifests, given the ids of the configured root
// keys and the key list this run holds (null: none, or one that decides nothing).
bool StillHolds(const AcceptedManifest& accepted, const std::vector<std::string>& rootIds,
                const HeldKeyList* held);

}  // namespace plq
