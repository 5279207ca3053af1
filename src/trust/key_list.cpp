#include "trust/key_list.h"

#include "platform/base64.h"

namespace plq {

namespace {

constexpr std::string_view kHeading = "plq-keys 1";

}  // namespace

std::string SignKeyList(const KeyList& list, const SigningKey& root) {
  std::string body(kHeading);
  body += "\ncreated: " + list.created + "\n";
  for (const CertifiedKey& key : list.keys)
    body += "key: " + Base64Encode(key.raw) + " " + key.expires + "\n";
  return AppendSignature(body, root);
}

KeyList ReadSignedKeyList(const std::string& text, const VerifyingKey& root) {
  const std::vector<std::string_view> lines = SignedLines(text, root, kHeading);
  if (lines.empty()) throw ManifestError("A kulcslista hiányos");
  KeyList list;
  list.created = LineValue(lines[0], "created");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view value = LineValue(lines[i], "key");
    const auto blank = value.find(' ');
    const auto raw = Base64Decode(value.substr(0, blank));
    CertifiedKey key;
    if (blank != std::string_view::npos) key.expires = value.substr(blank + 1);
    if (!raw || raw->size() != 32 || !IsStamp(key.expires))
      throw ManifestError("A kulcslista egy sora hibás");
    key.raw = *raw;
    list.keys.push_back(std::move(key));
  }
  return list;
}

}  // namespace plq
