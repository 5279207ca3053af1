#include "transfer/signed_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "platform/file_io.h"
#include "platform/registry_store.h"
#include "transfer/download_client.h"
#include "transfer/source_location.h"
#include "trust/accepted_state.h"
#include "trust/key_list.h"
#include "trust/signing.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"

namespace plq {

namespace {

constexpr const char* kKeyUnreadable = "A gyártó nyilvános kulcsa nem olvasható!";
constexpr const char* kManifestMissing = "Hiányzik a frissítés aláírt tartalomjegyzéke!";
constexpr const char* kManifestBad = "A frissítés tartalomjegyzékének aláírása hibás!";
constexpr const char* kOtherVersion = "A tartalomjegyzék másik verzióhoz tartozik (v:%s)!";
constexpr const char* kNotNewer = "A tartalomjegyzék sorszáma nem nagyobb a már elfogadottnál!";
constexpr const char* kExpired = "A tartalomjegyzék lejárt!";
constexpr const char* kFromTheFuture = "A tartalomjegyzék a jövőben készült!";
constexpr const char* kFileDiffers = "Az állomány eltér az aláírt tartalomjegyzéktől!";
constexpr const char* kKeyListBad = "A kulcslista aláírása hibás!";
constexpr const char* kKeyListMissing = "A kulcslista nem tölthető le!";
constexpr const char* kKeyListOlder = "A kulcslista régebbi a már elfogadottnál!";
constexpr const char* kKeyListConflicts =
    "A kulcslista eltér a már elfogadott, azonos változatszámú listától!";
constexpr const char* kKeyListExpired = "A kulcslista lejárt!";
constexpr const char* kNotCertified = "A tartalomjegyzék aláíró kulcsa nincs hitelesítve!";
constexpr const char* kCertificateExpired = "Az aláíró kulcs tanúsítványa lejárt!";

// How far a manifest's creation may lie ahead of this machine's clock.
constexpr std::time_t kClockSkew = 24 * 60 * 60;

// Under the updater's key (see trust/accepted_state.h): one value per version folder, the
// newest manifest accepted for it; and one value per root key, the newest numbered key list
// accepted from it.
constexpr const char* kAcceptedKey = "\\Software\\Kalvora\\HR\\PLQ\\Manifests";
constexpr const char* kKeyListsKey = "\\Software\\Kalvora\\HR\\PLQ\\KeyLists";

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPemEnd = "-----END PUBLIC KEY-----";

// PEM text written on one line (or with blanks) in its proper form: 64 characters a line.
std::string ProperPem(const std::string& text) {
  // Text without both markers in the right order is returned unchanged.
  const auto begin = text.find(kPemBegin);
  const auto end = text.find(kPemEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return text;
  std::string body;
  for (char c : text.substr(begin + kPemBegin.size(), end - begin - kPemBegin.size()))
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') body += c;
  std::string pem = std::string(kPemBegin) + "\n";
  // The last substr is cut at the end of the body, so 100 characters become lines of 64 and 36.
  for (std::size_t i = 0; i < body.size(); i += 64) pem += body.substr(i, 64) + "\n";
  return pem + std::string(kPemEnd) + "\n";
}

[[noreturn]] void Refuse(LogDocument& log, const SourceRefused& refused,
                         const std::string& location) {
  LogRefusal(log, refused, location);
  throw RefusedAbort();
}

}  // namespace

void LogRefusal(LogDocument& log, const SourceRefused& refused, const std::string& location) {
  log.AddErr("");
  log.AddErr(refused.headline(), true);
  log.AddErr(location);
  log.AddErr(refused.what());
  if (!refused.reason().empty()) log.AddErr(refused.reason());
}

SourceRefused FileRefused(const std::string& detail) {
  return SourceRefused(kFileDiffers, detail);
}

void CheckAgainstManifest(const SourceManifest& manifest, const std::string& name,
                          const std::string& path) {
  CheckAgainstManifest(manifest, name, path, [&path] { return Sha256FileHex(path); });
}

void CheckAgainstManifest(const SourceManifest& manifest, const std::string& name,
                          const std::string& path, const std::function<std::string()>& digest) {
  const ManifestFile* entry = manifest.Find(name);
  if (!entry) throw SourceRefused(kFileDiffers, name + ": nem szerepel a tartalomjegyzékben");
  // The file as it stands before its bytes are judged; it is remembered as matching only if
  // it still stands so afterwards.
  struct stat before;
  const bool known = ::stat(path.c_str(), &before) == 0;
  const std::int64_t size = known ? static_cast<std::int64_t>(before.st_size) : -1;
  if (!known || size != entry->size)
    throw SourceRefused(kFileDiffers, Fmt("%s: %s byte (a tartalomjegyzék szerint %d byte)", name,
                                          known ? std::to_string(size) : "?", entry->size));
  if (digest() != entry->sha256)
    throw SourceRefused(kFileDiffers, name + ": a SHA-256 kivonat nem egyezik");
  struct stat after;
  if (manifest.checked && ::stat(path.c_str(), &after) == 0 && CheckedFiles::Same(before, after))
    manifest.checked->Remember(entry->name, after);
}

std::vector<std::unique_ptr<VerifyingKey>> VendorKeys(const std::string& setting,
                                                      const std::string& updaterFolder) {
  std::string text = setting;
  // A setting without a PEM header is taken as a file name.
  if (setting.find(kPemBegin) == std::string::npos) {
    std::filesystem::path file(setting);
    if (file.is_relative()) file = std::filesystem::path(updaterFolder) / file;
    std::optional<std::string> read = ReadWholeFile(file.string(), kSignedFileLimit);
    if (!read) throw Error("A kulcsállomány nem létezik: " + file.string());
    text = std::move(*read);
  }
  std::vector<std::unique_ptr<VerifyingKey>> keys;
  for (std::size_t at = text.find(kPemBegin); at != std::string::npos;
       at = text.find(kPemBegin, at + 1)) {
    const auto end = text.find(kPemEnd, at);
    // A header without its footer ends the scan; the blocks before it still count.
    if (end == std::string::npos) break;
    keys.push_back(
        std::make_unique<VerifyingKey>(ProperPem(text.substr(at, end + kPemEnd.size() - at))));
  }
  if (keys.empty()) throw Error("A beállítás nem tartalmaz PEM nyilvános kulcsot");
  return keys;
}

namespace {

using Roots = std::vector<std::unique_ptr<VerifyingKey>>;

// Reads a signed text fetched into the staging folder.
std::string ReadStaged(const SharedSettings& settings, const char* name) {
  return ReadWholeFile(settings.stagingFolder + name, kSignedFileLimit).value_or("");
}

// The source's key list as this run met it.
struct FetchedKeyList {
  bool arrived = false;
  std::string failure;  // why it did not arrive
  std::string text;
  const VerifyingKey* root = nullptr;  // the trusted root that signed it
  KeyList list;
  std::string sha256;
  KeyListStanding standing = KeyListStanding::Unnumbered;
};

// Fetches "update.keys" and judges it: signed by a trusted root, not expired, and not older
// than the newest list accepted from that root. A list that does not arrive is no refusal
// here (the caller knows whether it needs one); a bad one is.
FetchedKeyList FetchKeyList(DownloadClient& client, const SharedSettings& settings,
                            const Roots& roots, RegistryStore& store, const std::string& nowStamp,
                            LogDocument& log) {
  FetchedKeyList fetched;
  log.AddInf(std::string(" - ") + kKeyListName);
  client.SetSizeBound(kSignedFileLimit);
  if (!client.DownloadFile(kKeyListName, settings.stagingFolder, false)) {
    fetched.failure = client.LastFailure();
    return fetched;
  }
  fetched.arrived = true;
  const std::string location = client.SourceLocation() + kKeyListName;
  try {
    fetched.text = ReadStaged(settings, kKeyListName);
    for (const auto& candidate : roots)
      if (IsSignedBy(fetched.text, *candidate)) fetched.root = candidate.get();
    if (!fetched.root) throw ManifestError("Egyik megbízható gyökérkulcs sem írta alá");
    fetched.list = ReadSignedKeyList(fetched.text, *fetched.root);
  } catch (const Error& e) {
    Refuse(log, SourceRefused(kKeyListBad, e.what()), location);
  }
  fetched.sha256 = Sha256Hex(fetched.text);
  std::optional<AcceptedKeyList> accepted;
  if (auto stored = store.OpenKey(kKeyListsKey, false))
    accepted = ParseAcceptedKeyList(stored->ReadString(fetched.root->Id()).value_or(""));
  fetched.standing = JudgeKeyList(fetched.list, fetched.sha256, accepted);
  const std::string newest = accepted ? std::to_string(accepted->version) : "-";
  if (fetched.standing == KeyListStanding::Older)
    Refuse(
        log,
        SourceRefused(kKeyListOlder, Fmt("változat: %s, a legutóbb elfogadott: %s",
                                         fetched.list.version ? std::to_string(fetched.list.version)
                                                              : std::string("nincs (plq-keys 1)"),
                                         newest)),
        location);
  if (fetched.standing == KeyListStanding::Conflicting)
    Refuse(log,
           SourceRefused(kKeyListConflicts,
                         Fmt("változat: %d, SHA-256: %s", fetched.list.version, fetched.sha256)),
           location);
  if (!fetched.list.expires.empty() && fetched.list.expires < nowStamp)
    Refuse(
        log,
        SourceRefused(kKeyListExpired, Fmt("lejárt: %s, most: %s", fetched.list.expires, nowStamp)),
        location);
  return fetched;
}

}  // namespace

AcceptedSource AcceptSignedManifest(DownloadClient& client, const ServiceConfig& service,
                                    const SharedSettings& settings,
                                    const std::string& installedVersion, RunHost& host,
                                    bool record) {
  LogDocument& log = host.Log();
  const std::string location = client.SourceLocation() + kManifestName;
  const std::string keysLocation = client.SourceLocation() + kKeyListName;
  Roots roots;
  try {
    roots = VendorKeys(service.vendorPublicKey, settings.updaterFolder);
  } catch (const Error& e) {
    Refuse(log, SourceRefused(kKeyUnreadable, e.what()), "VendorPublicKey");
  }
  std::vector<std::string> rootIds;
  for (const auto& root : roots) rootIds.push_back(root->Id());
  std::unique_ptr<RegistryStore> store = OpenMachineRegistryStore();
  const std::time_t now = std::time(nullptr);
  const std::string nowStamp = ManifestStamp(now);

  log.AddInf(std::string(" - ") + kManifestName);
  client.SetSizeBound(kSignedFileLimit);
  if (!client.DownloadFile(kManifestName, settings.stagingFolder, false))
    // The transfer's own reason (a 404, an untrusted certificate, an endless body) ends
    // the block.
    Refuse(log, SourceRefused(kManifestMissing, client.LastFailure()), location);
  std::string text;
  try {
    text = ReadStaged(settings, kManifestName);
  } catch (const Error& e) {
    Refuse(log, SourceRefused(kManifestBad, e.what()), location);
  }

  // The key that signed it: a root itself (a source signed directly), or a signing key that
  // the key list certifies, signed by a root, and whose certificate still holds.
  const VerifyingKey* signer = nullptr;
  const VerifyingKey* signerRoot = nullptr;
  for (const auto& root : roots)
    if (IsSignedBy(text, *root)) signer = signerRoot = root.get();
  std::optional<FetchedKeyList> keys;
  std::unique_ptr<VerifyingKey> certifiedKey;
  std::string certificateExpires;
  if (!signer) {
    keys = FetchKeyList(client, settings, roots, *store, nowStamp, log);
    for (const CertifiedKey& c : keys->list.keys) {
      std::unique_ptr<VerifyingKey> key = VerifyingKey::FromRaw(c.raw);
      if (!IsSignedBy(text, *key)) continue;
      if (c.expires < nowStamp)
        Refuse(log,
               SourceRefused(kCertificateExpired,
                             Fmt("kulcs: %s, a tanúsítvány lejárt: %s", key->Id(), c.expires)),
               location);
      certifiedKey = std::move(key);
      certificateExpires = c.expires;
      signer = certifiedKey.get();
      signerRoot = keys->root;
      break;
    }
  }
  if (!signer) {
    // Signed by no key we trust: either it names one we know (then its text was changed) or
    // a key no root vouches for, perhaps because the list did not come.
    const std::string named = UncheckedKeyId(text);
    const bool known =
        std::find(rootIds.begin(), rootIds.end(), named) != rootIds.end() ||
        std::any_of(keys->list.keys.begin(), keys->list.keys.end(),
                    [&](const CertifiedKey& c) { return Sha256Hex(c.raw) == named; });
    const std::string why =
        keys->arrived ? std::string() : std::string(kKeyListName) + ": " + keys->failure;
    if (!named.empty() && !known)
      Refuse(log, SourceRefused(kNotCertified, "kulcs: " + named, why), location);
    Refuse(log,
           SourceRefused(kManifestBad, "Az aláírás nem egyezik egyik megbízható kulccsal sem", why),
           location);
  }
  SourceManifest manifest;
  try {
    manifest = ReadSignedManifest(text, *signer);
  } catch (const Error& e) {
    Refuse(log, SourceRefused(kManifestBad, e.what()), location);
  }
  if (AsciiLower(manifest.version) != AsciiLower(installedVersion))
    Refuse(log,
           SourceRefused(Fmt(kOtherVersion, manifest.version),
                         "A telepített verzió: " + installedVersion),
           location);
  if (manifest.expires < nowStamp)
    Refuse(log, SourceRefused(kExpired, Fmt("lejárt: %s, most: %s", manifest.expires, nowStamp)),
           location);
  if (manifest.created > ManifestStamp(now + kClockSkew))
    Refuse(log,
           SourceRefused(kFromTheFuture, Fmt("készült: %s, most: %s", manifest.created, nowStamp)),
           location);

  // The key list is a file of the version folder like any other: the very one the manifest
  // lists, or none. A manifest of a signing key must list the list that certifies its key,
  // else the mirror would choose it.
  if (manifest.Find(kKeyListName)) {
    if (!keys) keys = FetchKeyList(client, settings, roots, *store, nowStamp, log);
    if (!keys->arrived) Refuse(log, SourceRefused(kKeyListMissing, keys->failure), keysLocation);
    try {
      CheckAgainstManifest(manifest, kKeyListName, settings.stagingFolder + kKeyListName);
    } catch (const SourceRefused& refused) {
      Refuse(log, refused, keysLocation);
    }
  } else if (certifiedKey) {
    Refuse(log, FileRefused(std::string(kKeyListName) + ": nem szerepel a tartalomjegyzékben"),
           keysLocation);
  }
  // Only a numbered list accepted here (the newest from its root) may set anything aside.
  HeldKeyList held;
  const bool holdsList =
      keys && keys->arrived &&
      (keys->standing == KeyListStanding::Same || keys->standing == KeyListStanding::Newer);
  if (holdsList) held = {&keys->list, keys->root->Id()};

  // Only a later publication, or the very one accepted before, is taken.
  const std::string versionKey = AsciiLower(installedVersion);
  const AcceptedManifest mark{manifest.sequence, Sha256Hex(text), manifest.keyId, signerRoot->Id()};
  std::optional<AcceptedManifest> accepted;
  if (auto stored = store->OpenKey(kAcceptedKey, false))
    accepted = ParseAcceptedManifest(stored->ReadString(versionKey).value_or(""));
  if (accepted && !StillHolds(*accepted, rootIds, holdsList ? &held : nullptr)) accepted.reset();
  const bool newManifest = !accepted || accepted->sha256 != mark.sha256;
  if (newManifest && accepted && mark.sequence <= accepted->sequence)
    Refuse(log,
           SourceRefused(kNotNewer, Fmt("sorszám: %d, a legutóbb elfogadott: %d", mark.sequence,
                                        accepted->sequence)),
           location);
  if (record) {
    // The list first: a manifest is never kept under a list older than the one it came with.
    if (holdsList && keys->standing == KeyListStanding::Newer) {
      auto stored = store->OpenKey(kKeyListsKey, true);
      if (!stored) throw Error("A rendszerleíró adatbázis nem írható: " + RegistryDir());
      stored->WriteString(keys->root->Id(),
                          FormatAcceptedKeyList({keys->list.version, keys->sha256}));
    }
    if (newManifest) {
      auto stored = store->OpenKey(kAcceptedKey, true);
      if (!stored) throw Error("A rendszerleíró adatbázis nem írható: " + RegistryDir());
      stored->WriteString(versionKey, FormatAcceptedManifest(mark));
    }
  }
  AcceptedSource result{manifest.expires, certificateExpires};
  client.RequireManifest(std::move(manifest));
  return result;
}

}  // namespace plq
