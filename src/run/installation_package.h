#pragma once
// The installation-specific package: fetched by the run like a module package, then handed
// to packages/ to deliver.
#include <string>

#include "packages/run_flags.h"

namespace plq {

class FileSource;
class RunHost;
struct SharedSettings;
struct SourceManifest;

// What became of the installation-specific package.
enum class InstallationPackage {
  None,       // no package for this installation (or nothing newer than "LastReg")
  Delivered,  // entries were delivered into the system folder
  Failed,     // the signed source lists it, but it did not arrive intact (block logged)
};

// Fetches "RegNum\<no1><no2>.mod", else "RegNum\<no1>.mod", into the staging folder's
// "RegNum" folder and delivers it (DeliverInstallationPackage). Without a manifest a package
// that cannot be fetched counts as absent, silently. With one, only the names it lists are
// asked for, and the first listed must arrive and match: otherwise its failure block is
// logged and the result is Failed, which the run counts as a failed download.
InstallationPackage FetchInstallationPackage(const std::string& installNo1,
                                             const std::string& installNo2,
                                             SharedSettings& settings, FileSource& source,
                                             const SourceManifest* manifest, RunHost& host,
                                             RunFlags& flags);

}  // namespace plq
