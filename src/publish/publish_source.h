#pragma once
// The vendor's side of a source: writes a ready version folder from a folder of module
// folders (each holding its files and its "update.cmd"), and signs a version folder.
// Every name the updater asks for is written in lower case, as a web server must hold it
// (the updater lower-cases its HTTP addresses; a folder source matches any letter case).
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "trust/signing.h"
#include "trust/source_manifest.h"

namespace plq {

struct PublishOptions {
  std::string modulesFolder;    // one sub-folder per module, named as the module
  std::string sourceFolder;     // the source's root; the version folder is made below it
  std::string version;          // the version folder's name (the installations' AKTVER)
  std::string requiredVersion;  // the updater version the catalogue requires ("" for none)
  // Per module name: its component code (default "*"), info text (default the name) and
  // date ("yyyy.mm.dd", optionally followed by a blank and an hour; default today).
  std::map<std::string, std::string> components, infos, dates;
  std::string updaterProgram;  // packed into "plq.mod" when set
  // Installation-specific packages: the package's name without ".mod" and the folder whose
  // files it delivers (entry times are the files' times).
  std::vector<std::pair<std::string, std::string>> installationPackages;
  const SigningKey* key = nullptr;  // with a key, the signed manifest "update.sig"
  std::time_t now = 0;              // creation time of the manifest and the default dates
  // The manifest's sequence number; 0: the one after the version folder's present manifest
  // (NextSequence).
  std::uint64_t sequence = 0;
  int validDays = 45;   // how long the manifest holds
  std::string keyList;  // a key list file ("update.keys") shipped in the version folder
  // With a key: the modules this publication adds (no package of theirs in the present
  // folder) are rolled out gradually over this many seconds (0: all at once) from
  // `rolloutStart` (0: `now`). The rules of the present manifest stay for the modules still
  // published.
  std::int64_t rolloutSeconds = 0;
  std::time_t rolloutStart = 0;
};

// Writes the version folder in a temporary folder beside it and only then puts it in place
// of an existing one, so bad input (a module without "update.cmd", a name or text the
// catalogue cannot hold) leaves the source as it was. Returns the version folder. Throws
// Error.
std::string PublishSource(const PublishOptions& options);

// The manifest sequence number for a new publication of `versionFolder`: `requested` when it
// is given (0: not given), which must be greater than the present manifest's; else the one
// after the present manifest's; else, with no manifest yet, `now` in seconds, so that a lost
// source folder never starts the count again below what installations accepted. Throws Error.
std::uint64_t NextSequence(const std::string& versionFolder, std::uint64_t requested,
                           std::time_t now);

// Writes "update.sig" into a version folder: every other file in it, with its size and
// SHA-256, signed with `key`, made at `created`, holding until `expires`. Throws Error.
void WriteSignedManifest(const std::string& versionFolder, const std::string& version,
                         const SigningKey& key, std::time_t created, std::uint64_t sequence,
                         std::time_t expires, const ModuleRules& rules = {});

// What the vendor does to published modules.
enum class RuleChange {
  Halt,    // no installation takes them from now on
  Resume,  // lift a halt or a recall: the rollout goes on as it was scheduled
  Recall,  // installations that took them go back to before the run that installed them
};

// Signs the version folder `sourceFolder`/`version` again, its files unchanged (checked
// against its present manifest first), with a newer sequence and `modules` changed (for
// Resume an empty list lifts every halt and recall). The folder must be signed and must
// publish every module named. Returns the new rules. Throws Error.
ModuleRules ChangeModuleRules(const std::string& sourceFolder, const std::string& version,
                              RuleChange change, const std::vector<std::string>& modules,
                              const SigningKey& key, std::time_t now, int validDays,
                              std::uint64_t sequence = 0);

// The version of a new key list written as `file`: `requested` when it is given (0: not
// given), which must be greater than the present list's; else the one after the present
// list's; else, with no list there (or one of format 1), `now` in seconds, so that a lost file
// never starts the count again below what installations accepted. Throws Error.
std::uint64_t NextKeyListVersion(const std::string& file, std::uint64_t requested, std::time_t now);

// The text of a key list ("update.keys") number `version` that certifies the signing keys
// (public key PEM texts) until `expires`, signed with the root key. Throws Error.
std::string CertifyKeys(const std::vector<std::string>& signingKeyPems, const SigningKey& root,
                        std::time_t created, std::time_t expires, std::uint64_t version);

}  // namespace plq
