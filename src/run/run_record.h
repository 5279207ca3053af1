#pragma once
// What a run and a check leave for monitoring tools: "updlog/last-run.json" after every run
// (wizard or unattended), and with "MetricsFile" a Prometheus text file for the node
// exporter's textfile collector. Both are replaced atomically.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "packages/rollout.h"
#include "run/machine_text.h"
#include "run/recall.h"
#include "run/update_run.h"
#include "transfer/signed_source.h"

namespace plq {

// Until when the signed source a run or check accepted holds (Unix time; 0: nothing accepted,
// or for the signing key, a manifest signed by a root itself).
struct SourceExpiry {
  std::time_t manifest = 0;
  std::time_t signingKey = 0;
};

// The times of what AcceptSignedManifest accepted.
SourceExpiry ExpiryOf(const AcceptedSource& accepted);

// The result of one run.
struct RunRecord {
  RunEnd end = RunEnd::Failed;
  int exitStatus = 1;  // as plq --unattended exits after this end
  std::time_t started = 0, ended = 0;
  std::string installation;  // the installation folder
  std::string version;       // its version as read before the run; empty when not read
  std::vector<std::string> modulesInstalled;
  std::vector<std::string> modulesRestored;   // plq --restore: the modules taken back
  std::vector<HeldModule> modulesHeld;        // by the vendor's signed rules, or after a restore
  std::vector<RecallResult> modulesRecalled;  // what the vendor's recalls did here
  bool selected = false;  // the run got as far as selecting modules (modulesHeld is known)
  std::int64_t bytesDownloaded = 0;          // module packages that arrived intact in this run
  bool rolledBack = false;                   // this run's changes were undone
  bool recovered = false;                    // an interrupted earlier run was undone at the start
  std::string logFile;                       // empty when the log could not be saved
  std::string logError;                      // why it could not be saved
  SourceExpiry expiry;
};

// A held module as last-run.json and plq --check --json show it.
Json HeldModuleJson(const HeldModule& held);

// The record as a JSON document (valid UTF-8 by the rule of machine_text.h, times in UTC as
// ISO 8601).
std::string RunRecordJson(const RunRecord& record);

// Writes `logFolder` + "last-run.json". Throws OsError; the old file then stays whole.
void WriteRunRecord(const std::string& logFolder, const RunRecord& record);

// The metrics file of `service.metricsFile` (relative names from `updaterFolder`); empty when
// none is set.
std::string MetricsFilePath(const std::string& setting, const std::string& updaterFolder);

// Replaces the run's figures in the metrics file and keeps the check's: the time and end of
// the last run, its exit status, the time of the last success (kept from the file when this
// run failed), no module waiting after a run that installed everything; the modules held
// back by reason and when the next one's turn comes (0: none scheduled); and when the source
// was signed, until when its manifest and its signing key's certificate hold. Throws OsError.
void WriteRunMetrics(const std::string& file, const RunRecord& record);

// Replaces the check's figures and keeps the run's: the time and exit status of the check,
// and, when it could tell, the number of modules waiting (a waiting updater counts as one).
// With `held` (when it could tell), the modules the vendor's rules hold back, as the run's;
// the signed source's expiry as for a run.
void WriteCheckMetrics(const std::string& file, const std::string& installation,
                       std::time_t checked, int exitStatus, int waiting,
                       const std::vector<HeldModule>* held = nullptr,
                       const SourceExpiry& expiry = {});

}  // namespace plq
