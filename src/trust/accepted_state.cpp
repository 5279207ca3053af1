#include "trust/accepted_state.h"

#include <algorithm>

#include "trust/signing.h"

namespace plq {

namespace {

// The blank-separated words of a stored value.
std::vector<std::string_view> Words(std::string_view value) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < value.size();) {
    const auto end = std::min(value.find(' ', at), value.size());
    if (end > at) words.push_back(value.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::optional<AcceptedManifest> ParseAcceptedManifest(std::string_view value) {
  const std::vector<std::string_view> words = Words(value);
  // Three words: stored before the root was kept.
  AcceptedManifest a;
  if ((words.size() != 3 && words.size() != 4) || !ParseCount(words[0], a.sequence))
    return std::nullopt;
  a.sha256 = words[1];
  a.keyId = words[2];
  if (words.size() == 4) a.rootId = words[3];
  return a;
}

std::string FormatAcceptedManifest(const AcceptedManifest& a) {
  return std::to_string(a.sequence) + " " + a.sha256 + " " + a.keyId + " " + a.rootId;
}

std::optional<AcceptedKeyList> ParseAcceptedKeyList(std::string_view value) {
  const std::vector<std::string_view> words = Words(value);
  AcceptedKeyList a;
  if (words.size() != 2 || !ParseCount(words[0], a.version) || a.version == 0) return std::nullopt;
  a.sha256 = words[1];
  return a;
}

std::string FormatAcceptedKeyList(const AcceptedKeyList& a) {
  return std::to_string(a.version) + " " + a.sha256;
}

KeyListStanding JudgeKeyList(const KeyList& list, const std::string& sha256,
                             const std::optional<AcceptedKeyList>& accepted) {
  if (list.version == 0) return accepted ? KeyListStanding::Older : KeyListStanding::Unnumbered;
  if (!accepted || list.version > accepted->version) return KeyListStanding::Newer;
  if (list.version < accepted->version) return KeyListStanding::Older;
  return sha256 == accepted->sha256 ? KeyListStanding::Same : KeyListStanding::Conflicting;
}

bool StillHolds(const AcceptedManifest& accepted, const std::vector<std::string>& rootIds,
                const HeldKeyList* held) {
  // Signed by a root: it holds while that root is trusted here.
  if (Contains(rootIds, accepted.keyId)) return true;
  // Its root was removed from this updater's configuration: what it vouched for goes with it.
  if (!accepted.rootId.empty() && !Contains(rootIds, accepted.rootId)) return false;
  // Only the newest list of the same root (any root for a value from before roots were kept)
  // can drop the key.
  if (!held || !held->list || (!accepted.rootId.empty() && held->rootId != accepted.rootId))
    return true;
  for (const CertifiedKey& key : held->list->keys)
    if (Sha256Hex(key.raw) == accepted.keyId) return true;
  return false;
}

}  // namespace plq
