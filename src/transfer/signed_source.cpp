#include "transfer/signed_source.h"

#include <filesystem>

#include "platform/file_io.h"
#include "platform/registry_store.h"
#include "platform/signing.h"
#include "transfer/download_client.h"
#include "transfer/source_location.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"

namespace plq {

namespace {

constexpr const char* kKeyUnreadable = "A gyártó nyilvános kulcsa nem olvasható!";
constexpr const char* kManifestMissing = "Hiányzik a frissítés aláírt tartalomjegyzéke!";
constexpr const char* kManifestBad = "A frissítés tartalomjegyzékének aláírása hibás!";
constexpr const char* kOtherVersion = "A tartalomjegyzék másik verzióhoz tartozik (v:%s)!";
constexpr const char* kOlderManifest = "A tartalomjegyzék régebbi a már elfogadottnál!";
constexpr const char* kFileDiffers = "Az állomány eltér az aláírt tartalomjegyzéktől!";

// Under the updater's key: one value per version folder, the creation time of the newest
// manifest accepted for it.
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
  throw SilentAbort();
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

std::string VendorKeyPem(const std::string& setting, const std::string& updaterFolder) {
  if (setting.find(kPemBegin) != std::string::npos) return ProperPem(setting);
  std::filesystem::path file(setting);
  if (file.is_relative()) file = std::filesystem::path(updaterFolder) / file;
  std::optional<std::string> text = ReadWholeFile(file.string());
  if (!text) throw Error("The key file does not exist: " + file.string());
  return ProperPem(*text);
}

void AcceptSignedManifest(DownloadClient& client, const ServiceConfig& service,
                          const SharedSettings& settings, const std::string& installedVersion,
                          RunHost& host) {
  LogDocument& log = host.Log();
  const std::string location = client.SourceLocation() + kManifestName;
  std::unique_ptr<VerifyingKey> key;
  try {
    key = std::make_unique<VerifyingKey>(
        VendorKeyPem(service.vendorPublicKey, settings.updaterFolder));
  } catch (const Error& e) {
    Refuse(log, SourceRefused(kKeyUnreadable, e.what()), "VendorPublicKey");
  }

  log.AddInf(std::string(" - ") + kManifestName);
  client.SetSizeBound(kSignedFileLimit);
  if (!client.DownloadFile(kManifestName, settings.stagingFolder, false))
    // The transfer's own reason (a 404, an untrusted certificate, an endless body) ends
    // the block.
    Refuse(log, SourceRefused(kManifestMissing, client.LastFailure()), location);
  SourceManifest manifest;
  try {
    const std::optional<std::string> text =
        ReadWholeFile(settings.stagingFolder + kManifestName, kSignedFileLimit);
    manifest = ReadSignedManifest(text.value_or(""), *key);
  } catch (const Error& e) {
    Refuse(log, SourceRefused(kManifestBad, e.what()), location);
  }
  if (AsciiLower(manifest.version) != AsciiLower(installedVersion))
    Refuse(log,
           SourceRefused(Fmt(kOtherVersion, manifest.version),
                         "A telepített verzió: " + installedVersion),
           location);

  std::unique_ptr<RegistryStore> store = OpenMachineRegistryStore();
  const std::string versionKey = AsciiLower(installedVersion);
  std::string accepted;
  if (auto stored = store->OpenKey(kAcceptedKey, false))
    accepted = stored->ReadString(versionKey).value_or("");
  if (manifest.created < accepted)
    Refuse(log,
           SourceRefused(kOlderManifest,
                         Fmt("készült: %s, a legújabb elfogadott: %s", manifest.created, accepted)),
           location);
  if (manifest.created > accepted) {
    auto stored = store->OpenKey(kAcceptedKey, true);
    if (!stored) throw Error("The registry store cannot be written: " + RegistryDir());
    stored->WriteString(versionKey, manifest.created);
  }
  client.RequireManifest(std::move(manifest));
}

}  // namespace plq
