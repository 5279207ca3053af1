#include "transfer/signed_source.h"

#include <ctime>
#include <filesystem>
#include <sstream>

#include "platform/file_io.h"
#include "platform/registry_store.h"
#include "transfer/download_client.h"
#include "transfer/source_location.h"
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
constexpr const char* kNotCertified = "A tartalomjegyzék aláíró kulcsa nincs hitelesítve!";
constexpr const char* kCertificateExpired = "Az aláíró kulcs tanúsítványa lejárt!";

// How far a manifest's creation may lie ahead of this machine's clock.
constexpr std::time_t kClockSkew = 24 * 60 * 60;

// Under the updater's key: one value per version folder, "<sequence> <SHA-256 of the text>
// <key id>" of the newest manifest accepted for it. It counts only while the key that signed
// that manifest is still trusted: a revoked key's sequence holds nothing back.
constexpr const char* kAcceptedKey = "\\Software\\Kalvora\\HR\\PLQ\\Manifests";

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPemEnd = "-----END PUBLIC KEY-----";

// PEM text written on one line (or with blanks) in its proper form: 64 characters a line.
std::string ProperPem(const std::string& text) {
  const auto begin = text.find(kPemBegin);
  const auto end = text.find(kPemEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return text;
  std::string body;
  for (char c : text.substr(begin + kPemBegin.size(), end - begin - kPemBegin.size()))
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') body += c;
  std::string pem = std::string(kPemBegin) + "\n";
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
}

SourceRefused FileRefused(const std::string& detail) {
  return SourceRefused(kFileDiffers, detail);
}

void CheckAgainstManifest(const SourceManifest& manifest, const std::string& name,
                          const std::string& path) {
  const ManifestFile* entry = manifest.Find(name);
  if (!entry) throw SourceRefused(kFileDiffers, name + ": nem szerepel a tartalomjegyzékben");
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || static_cast<std::int64_t>(size) != entry->size)
    throw SourceRefused(kFileDiffers, Fmt("%s: %s byte (a tartalomjegyzék szerint %d byte)", name,
                                          ec ? "?" : std::to_string(size), entry->size));
  if (Sha256FileHex(path) != entry->sha256)
    throw SourceRefused(kFileDiffers, name + ": a SHA-256 kivonat nem egyezik");
}

std::vector<std::unique_ptr<VerifyingKey>> VendorKeys(const std::string& setting,
                                                      const std::string& updaterFolder) {
  std::string text = setting;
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
    if (end == std::string::npos) break;
    keys.push_back(
        std::make_unique<VerifyingKey>(ProperPem(text.substr(at, end + kPemEnd.size() - at))));
  }
  if (keys.empty()) throw Error("A beállítás nem tartalmaz PEM nyilvános kulcsot");
  return keys;
}

namespace {

// A signing key certified by a trusted root.
struct Certified {
  std::unique_ptr<VerifyingKey> key;
  std::string expires;
};

// The keys "update.keys" certifies, when the source ships one; empty without it. A list that
// no trusted root signed is refused.
std::vector<Certified> CertifiedKeys(DownloadClient& client, const SharedSettings& settings,
                                     const std::vector<std::unique_ptr<VerifyingKey>>& roots,
                                     LogDocument& log) {
  client.SetSizeBound(kSignedFileLimit);
  if (!client.DownloadFile(kKeyListName, settings.stagingFolder, false)) return {};
  log.AddInf(std::string(" - ") + kKeyListName);
  const std::string location = client.SourceLocation() + kKeyListName;
  std::vector<Certified> certified;
  try {
    const std::string text =
        ReadWholeFile(settings.stagingFolder + kKeyListName, kSignedFileLimit).value_or("");
    const VerifyingKey* root = nullptr;
    for (const auto& candidate : roots)
      if (IsSignedBy(text, *candidate)) root = candidate.get();
    if (!root) throw ManifestError("Egyik megbízható gyökérkulcs sem írta alá");
    for (CertifiedKey& key : ReadSignedKeyList(text, *root).keys)
      certified.push_back({VerifyingKey::FromRaw(key.raw), std::move(key.expires)});
  } catch (const Error& e) {
    Refuse(log, SourceRefused(kKeyListBad, e.what()), location);
  }
  return certified;
}

// The accepted manifest's mark, as stored.
struct Accepted {
  std::uint64_t sequence = 0;
  std::string sha256, keyId;
};

std::optional<Accepted> ParseAccepted(const std::string& value) {
  Accepted a;
  std::istringstream in(value);
  if (!(in >> a.sequence >> a.sha256 >> a.keyId)) return std::nullopt;
  return a;
}

}  // namespace

void AcceptSignedManifest(DownloadClient& client, const ServiceConfig& service,
                          const SharedSettings& settings, const std::string& installedVersion,
                          RunHost& host, bool record) {
  LogDocument& log = host.Log();
  const std::string location = client.SourceLocation() + kManifestName;
  std::vector<std::unique_ptr<VerifyingKey>> roots;
  try {
    roots = VendorKeys(service.vendorPublicKey, settings.updaterFolder);
  } catch (const Error& e) {
    Refuse(log, SourceRefused(kKeyUnreadable, e.what()), "VendorPublicKey");
  }

  log.AddInf(std::string(" - ") + kManifestName);
  client.SetSizeBound(kSignedFileLimit);
  if (!client.DownloadFile(kManifestName, settings.stagingFolder, false))
    // The transfer's own reason (a 404, an untrusted certificate, an endless body) ends
    // the block.
    Refuse(log, SourceRefused(kManifestMissing, client.LastFailure()), location);
  std::string text;
  try {
    text = ReadWholeFile(settings.stagingFolder + kManifestName, kSignedFileLimit).value_or("");
  } catch (const Error& e) {
    Refuse(log, SourceRefused(kManifestBad, e.what()), location);
  }
  const std::vector<Certified> certified = CertifiedKeys(client, settings, roots, log);

  // The key that signed it: a root itself (a source signed directly), or a signing key a
  // root certifies and whose certificate still holds.
  const std::time_t now = std::time(nullptr);
  const std::string nowStamp = ManifestStamp(now);
  const VerifyingKey* signer = nullptr;
  for (const auto& root : roots)
    if (IsSignedBy(text, *root)) signer = root.get();
  for (const Certified& c : certified) {
    if (signer || !IsSignedBy(text, *c.key)) continue;
    if (c.expires < nowStamp)
      Refuse(log,
             SourceRefused(kCertificateExpired,
                           Fmt("kulcs: %s, a tanúsítvány lejárt: %s", c.key->Id(), c.expires)),
             location);
    signer = c.key.get();
  }
  auto trusted = [&](const std::string& keyId) {
    for (const auto& root : roots)
      if (root->Id() == keyId) return true;
    for (const Certified& c : certified)
      if (c.key->Id() == keyId && c.expires >= nowStamp) return true;
    return false;
  };
  if (!signer) {
    // Signed by no key we trust: either it names one we know (then its text was changed) or
    // a key no root vouches for.
    const std::string named = UncheckedKeyId(text);
    if (!named.empty() && !trusted(named))
      Refuse(log, SourceRefused(kNotCertified, "kulcs: " + named), location);
    Refuse(log, SourceRefused(kManifestBad, "Az aláírás nem egyezik egyik megbízható kulccsal sem"),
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

  // Only a later publication, or the very one accepted before, is taken.
  std::unique_ptr<RegistryStore> store = OpenMachineRegistryStore();
  const std::string versionKey = AsciiLower(installedVersion);
  const Accepted mark{manifest.sequence, Sha256Hex(text), manifest.keyId};
  std::optional<Accepted> accepted;
  if (auto stored = store->OpenKey(kAcceptedKey, false))
    accepted = ParseAccepted(stored->ReadString(versionKey).value_or(""));
  if (accepted && !trusted(accepted->keyId)) accepted.reset();
  if (!accepted || accepted->sha256 != mark.sha256) {
    if (accepted && mark.sequence <= accepted->sequence)
      Refuse(log,
             SourceRefused(kNotNewer, Fmt("sorszám: %d, a legutóbb elfogadott: %d", mark.sequence,
                                          accepted->sequence)),
             location);
    if (record) {
      auto stored = store->OpenKey(kAcceptedKey, true);
      if (!stored) throw Error("A rendszerleíró adatbázis nem írható: " + RegistryDir());
      stored->WriteString(versionKey, Fmt("%d %s %s", mark.sequence, mark.sha256, mark.keyId));
    }
  }
  client.RequireManifest(std::move(manifest));
}

}  // namespace plq
