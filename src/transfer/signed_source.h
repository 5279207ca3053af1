#pragma once
// Signed sources: with the vendor's root public keys configured, a run first fetches the
// version folder's signed manifest and accepts it only when it is signed by a root key or by
// a signing key that a root certifies in "update.keys" (until that certificate expires), it
// names this version folder, it has not expired, it was not made in the future, and its
// sequence number is greater than the newest accepted here or it is that very manifest (kept
// per version folder under the updater's registry key, so an old source cannot be replayed
// to downgrade). Every file fetched afterwards must match its entry before anything unpacks
// or runs it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "settings/shared_settings.h"
#include "trust/source_manifest.h"

namespace plq {

class DownloadClient;
class LogDocument;
class RunHost;

// A file or manifest refused: the headline of its failure block, the detail line, and the
// reason behind it when there is one (a transfer's failure).
class SourceRefused : public Error {
 public:
  SourceRefused(std::string headline, const std::string& detail, std::string reason = {})
      : Error(detail), headline_(std::move(headline)), reason_(std::move(reason)) {}
  const std::string& headline() const { return headline_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string headline_, reason_;
};

// Ends the run after a refusal's block was logged: the source's signature does not hold.
class RefusedAbort : public SilentAbort {};

// Writes the failure block of a refusal: an empty line, the bold headline, where the file
// came from, the detail, and the reason.
void LogRefusal(LogDocument& log, const SourceRefused& refused, const std::string& location);

// The refusal of a file that differs from its manifest entry (`detail` names it and how).
SourceRefused FileRefused(const std::string& detail);

// Throws SourceRefused unless the file at `path` has the size and SHA-256 that the manifest
// states for `name`.
void CheckAgainstManifest(const SourceManifest& manifest, const std::string& name,
                          const std::string& path);
// The same with the file's digest known already (hashed as it arrived): `digest` gives it
// once the size was found right.
void CheckAgainstManifest(const SourceManifest& manifest, const std::string& name,
                          const std::string& path, const std::function<std::string()>& digest);

// The vendor's root public keys from the setting: one or more PEM blocks as text (also
// written on one line, as an INI value holds it) or the name of a file holding them
// (relative names from the updater's folder). Throws Error.
std::vector<std::unique_ptr<VerifyingKey>> VendorKeys(const std::string& setting,
                                                      const std::string& updaterFolder);

// How long what a run accepted holds: stamps (ManifestStamp).
struct AcceptedSource {
  std::string manifestExpires;
  std::string signingKeyExpires;  // the signing key's certificate; empty when a root signed
};

// Fetches "update.sig" (and "update.keys" when it needs one or lists one) into the staging
// folder, checks them against the vendor's root keys, the version folder and what was
// accepted before (trust/accepted_state.h), records what it accepted and makes the client
// check every later file against the manifest. A refusal is logged as a failure block and
// ends the run with SilentAbort. Without `record` the manifest is checked and required but
// nothing is recorded (a look that changes nothing).
AcceptedSource AcceptSignedManifest(DownloadClient& client, const ServiceConfig& service,
                                    const SharedSettings& settings,
                                    const std::string& installedVersion, RunHost& host,
                                    bool record = true);

}  // namespace plq
