#pragma once
// Bringing packages into place: a module package unpacked into its staging folder, the
// installation's own package delivered by entry date, and the updater's own replacement.
#include <string>

#include "packages/module_descriptor.h"
#include "packages/run_flags.h"

namespace plq {

class FileSource;
class RunHost;
struct SharedSettings;

// Logs " - <package> méret:<size> byte" and unpacks UpdateFolder + PackageFile into
// StagingFolder + Name + "/". Throws Error when the package cannot be unpacked.
void StagePackage(const ModuleDescriptor& module, const SharedSettings& settings, RunHost& host);

// Fetches "RegNum\<no1><no2>.mod" (else "RegNum\<no1>.mod") and delivers into the system
// folder every entry stamped later than the installation INI's "LastReg"; then records the
// newest stamp, sets UpdateApplied and returns true. False, with nothing written, when
// neither package exists or no entry is newer.
bool FetchInstallationPackage(const std::string& installNo1, const std::string& installNo2,
                              SharedSettings& settings, FileSource& source, RunHost& host,
                              RunFlags& flags);

// Replaces the running program (`programFile`, in the updater folder) with the entry of the
// same name from "PLQ.mod", keeping the old program as a backup until the new one is in
// place, and saves the log. On failure logs the error block, gives the old program its name
// back and throws SilentAbort.
void ReplaceUpdater(const SharedSettings& settings, FileSource& source, RunHost& host,
                    RunFlags& flags, const std::string& programFile);

}  // namespace plq
