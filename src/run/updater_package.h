#pragma once
// The updater's own replacement package: fetched by the run like every other package, then
// handed to packages/ (ReplaceUpdater) to install.
#include <string>

namespace plq {

class FileSource;
class RunHost;
struct SharedSettings;

// Logs " - PLQ.mod" and brings "PLQ.mod" into the staging folder; returns its path. When it
// does not arrive, throws SilentAbort once the failure is logged (the download's failure block
// names the file and the reason; a source that returns without the file gets a line here).
std::string FetchUpdaterPackage(const SharedSettings& settings, FileSource& source, RunHost& host);

}  // namespace plq
