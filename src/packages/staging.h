#pragma once
// Bringing packages into place: a module package unpacked into its staging folder, the
// installation's own package delivered by entry date, and the updater's own replacement.
#include <string>

#include "packages/module_descriptor.h"
#include "packages/run_flags.h"

namespace plq {

class RunHost;
struct SharedSettings;
struct SourceManifest;

// Logs " - <package> méret:<size> byte" and unpacks UpdateFolder + PackageFile into
// StagingFolder + Name + "/". With a `manifest` the package is unpacked from a private copy
// checked against it while it was made. Throws Error when the package cannot be unpacked or
// differs from the manifest.
void StagePackage(const ModuleDescriptor& module, const SharedSettings& settings, RunHost& host,
                  const SourceManifest* manifest = nullptr);

// Delivers into the system folder every entry of the fetched installation-specific package
// `archive` stamped later than the installation INI's "LastReg"; then records the newest
// stamp, sets UpdateApplied and returns true. False, with nothing written, when no entry is
// newer. Fetching it is the run's: this only unpacks what it is handed.
bool DeliverInstallationPackage(const std::string& archive, SharedSettings& settings, RunHost& host,
                                RunFlags& flags);

// Replaces the running program (`programFile`, in the updater folder) with the entry of the
// same name from the fetched "PLQ.mod" `archive`, keeping the old program as a backup until the new
// one is in place, and saves the log. On failure logs the error block, gives the old program its
// name back and throws SilentAbort. Fetching it is the run's: this only unpacks what it is handed.
void ReplaceUpdater(const SharedSettings& settings, const std::string& archive, RunHost& host,
                    RunFlags& flags, const std::string& programFile);

}  // namespace plq
