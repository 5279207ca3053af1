/*
 * Writes and reads the list of signing keys that a root key certifies. Writing lays out the lines
 * and signs them last. Reading has SignedFields check the signature first, then takes each known
 * line by name and ends with Finish, which judges the lines left over.
 */
#include "trust/key_list.h"

#include "platform/base64.h"
#include "platform/error.h"

namespace plq {

namespace {

constexpr std::string_view kKind = "plq-keys";
// The format this tool writes and the newest whose every line it knows.
constexpr unsigned kFormat = 2;

}  // namespace

const CertifiedKey* KeyList::Find(std::string_view raw) const {
  for (const CertifiedKey& key : keys)
    if (key.raw == raw) return &key;
  return nullptr;
}

std::string SignKeyList(const KeyList& list, const SigningKey& root) {
  if (list.version == 0 || !IsStamp(list.expires))
    throw Error("A kulcslistának változatszám és lejárat kell");
  std::string body = std::string(kKind) + " " + std::to_string(kFormat) + "\n";
  body += "created: " + list.created + "\n";
  body += "expires: " + list.expires + "\n";
  body += "version: " + std::to_string(list.version) + "\n";
  for (const CertifiedKey& key : list.keys)
    body += "key: " + Base64Encode(key.raw) + " " + key.expires + "\n";
  return AppendSignature(body, root);
}

KeyList ReadSignedKeyList(const std::string& text, const VerifyingKey& root) {
  SignedFields fields(text, root, kKind, 1);
  KeyList list;
  list.created = fields.Single("created");
  if (fields.Format() >= 2) {
    list.expires = fields.Single("expires");
    if (!ParseCount(fields.Single("version"), list.version) || list.version == 0)
      throw ManifestError("A kulcslista változatszáma hibás");
    if (!IsStamp(list.expires)) throw ManifestError("A kulcslista lejárata hibás");
  }
  for (std::string_view value : fields.All("key")) {
    const auto blank = value.find(' ');
    // Without a blank the whole value is decoded and `expires` stays empty, which the IsStamp test
    // then refuses.
    const auto raw = Base64Decode(value.substr(0, blank));
    CertifiedKey key;
    if (blank != std::string_view::npos) key.expires = value.substr(blank + 1);
    if (!raw || raw->size() != 32 || !IsStamp(key.expires))
      throw ManifestError("A kulcslista egy sora hibás");
    key.raw = *raw;
    list.keys.push_back(std::move(key));
  }
  // Has to come after every known line was taken. A format 1 text with a "version" line fails
  // here, since that line is not taken above.
  fields.Finish(kFormat);
  return list;
}

std::uint64_t UncheckedKeyListVersion(std::string_view text) {
  std::uint64_t version = 0;
  // ParseCount may have stored the 12 of "12x" before it fails, so its result decides and not
  // `version`.
  return ParseCount(UncheckedValue(text, "version"), version) ? version : 0;
}

}  // namespace plq
