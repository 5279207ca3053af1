#pragma once
// What a run's end removes so that the updater's folders do not grow forever: run logs older
// than the settings' days or beyond their number, cached packages that no catalogue of the
// last runs named, and partial downloads that are old or whose package no catalogue names.
// The catalogues' package names of the last runs are kept in "updlog/catalogues.json".
#include <ctime>
#include <string>
#include <vector>

#include "settings/shared_settings.h"

namespace plq {

struct RetentionResult {
  int logs = 0, packages = 0, partials = 0;
  std::int64_t bytes = 0;
};

// `named`: the package names of this run's catalogue (nullptr: the run read none, and the
// history stays as it is). `currentLog`: the run's own log, always kept. Packages go only
// once the history holds `packageRetentionRuns` runs. Errors on single files are skipped.
RetentionResult ApplyRetention(const SharedSettings& settings, const ServiceConfig& rules,
                               const std::vector<std::string>* named, const std::string& currentLog,
                               std::time_t now);

// The one log line that tells what went.
std::string RetentionLine(const RetentionResult& result);

}  // namespace plq
