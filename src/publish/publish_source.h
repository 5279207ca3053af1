#pragma once
// The vendor's side of a source: writes a ready version folder from a folder of module
// folders (each holding its files and its "update.cmd"), and signs a version folder.
// Every name the updater asks for is written in lower case, as a web server must hold it
// (the updater lower-cases its HTTP addresses; a folder source matches any letter case).
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/signing.h"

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
};

// Writes the version folder in a temporary folder beside it and only then puts it in place
// of an existing one, so bad input (a module without "update.cmd", a name or text the
// catalogue cannot hold) leaves the source as it was. Returns the version folder. Throws
// Error.
std::string PublishSource(const PublishOptions& options);

// Writes "update.sig" into a version folder: every other file in it, with its size and
// SHA-256, signed with `key`. Throws Error.
void WriteSignedManifest(const std::string& versionFolder, const std::string& version,
                         const SigningKey& key, std::time_t created);

}  // namespace plq
