/*
 * Thins out two folders at the end of a run and adds up what went. ApplyRetention first clears run
 * logs, then brings the stored history of catalogue names up to date, and only then judges the
 * update folder, because packages and partials are checked against the names in that history. Both
 * folders are listed through PlainFiles, and deletions go through Remove, which fills the
 * RetentionResult that RetentionLine turns into text.
 */
#include "run/retention.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/file_io.h"
#include "platform/format_text.h"
#include "platform/reserved_names.h"
#include "run/machine_text.h"
#include "run/texts.h"
#include "transfer/source_location.h"
#include "uilib/file_util.h"
#include "uilib/formats.h"

namespace plq {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHistoryFile = "catalogues.json";
constexpr const char* kPartSuffix = ".plq-part";
constexpr const char* kPartVersionSuffix = ".plq-part.ver";

struct Entry {
  std::string path, name;
  std::time_t modified;
  std::int64_t size;
};

// The plain files of `folder` (no links, no folders, none of plq's reserved names).
std::vector<Entry> PlainFiles(const std::string& folder) {
  // The list is complete before the caller deletes anything, so no removal disturbs the directory
  // walk. A folder that cannot be opened gives an empty list.
  std::vector<Entry> files;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    const std::string path = item.path().string();
    struct stat st {};
    // lstat looks at a link itself, not its target, so the S_ISREG test turns links away.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string name = item.path().filename().string();
    if (IsReservedName(name)) continue;
    files.push_back({path, name, st.st_mtime, static_cast<std::int64_t>(st.st_size)});
  }
  return files;
}

// Counts a file only when it really went: a failed removal or an already missing file returns
// false and leaves the totals alone. `count` is one of the counters in `r`, while the bytes of all
// kinds share one sum.
bool Remove(const Entry& e, int& count, RetentionResult& r) {
  std::error_code ec;
  if (!fs::remove(e.path, ec)) return false;
  ++count;
  r.bytes += e.size;
  return true;
}

bool IsRunLog(const std::string& name) {
  const std::string lower = AsciiLower(name);
  return (lower.starts_with("update(") || lower.starts_with("restore(")) &&
         (lower.ends_with(".rtf") || lower.ends_with(".log"));
}

// The last runs' lists of package names, newest last.
std::vector<std::vector<std::string>> ReadHistory(const std::string& file) {
  std::vector<std::vector<std::string>> runs;
  try {
    const std::optional<std::string> text = ReadWholeFile(file, 16 << 20);
    if (!text) return runs;
    const Json j = Json::parse(*text);
    for (const Json& run : j.at("runs")) runs.push_back(run.get<std::vector<std::string>>());
  } catch (const std::exception&) {
    // A damaged history counts as none: packages then stay until it holds enough runs again.
    runs.clear();
  }
  return runs;
}

}  // namespace

RetentionResult ApplyRetention(const SharedSettings& settings, const ServiceConfig& rules,
                               const std::vector<std::string>* named, const std::string& currentLog,
                               std::time_t now) {
  RetentionResult r;
  // Run logs: the too old ones, then the oldest beyond the number kept; this run's stays.
  std::vector<Entry> logs;
  // Paths are compared as text, so `currentLog` must be spelled as the listing spells it, folder
  // included.
  for (const Entry& e : PlainFiles(settings.logFolder))
    if (IsRunLog(e.name) && e.path != currentLog) logs.push_back(e);
  std::sort(logs.begin(), logs.end(),
            [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
  const std::time_t logLimit = now - std::time_t(rules.logRetentionDays) * 86400;
  // One place is set aside for this run's log, which is not in the list: with a count of 10,
  // indexes 0 to 8 stay. The list must be sorted newest first for this.
  const std::size_t room = static_cast<std::size_t>(std::max(0, rules.logRetentionCount - 1));
  for (std::size_t i = 0; i < logs.size(); ++i)
    if (logs[i].modified < logLimit || i >= room) Remove(logs[i], r.logs, r);

  // The catalogues of the last runs, this one's added.
  const std::string historyFile = settings.logFolder + kHistoryFile;
  std::vector<std::vector<std::string>> history = ReadHistory(historyFile);
  if (named) {
    history.push_back(*named);
    const std::size_t keep = static_cast<std::size_t>(rules.packageRetentionRuns);
    // Drops the oldest runs from the front: with 3 to keep and 4 held, the first goes.
    if (history.size() > keep) history.erase(history.begin(), history.end() - keep);
    Json j;
    j["runs"] = history;
    try {
      WriteFileAtomic(historyFile, JsonDocument(j), 0644);
    } catch (const std::exception&) {
      // Without the history this run's names count nowhere: nothing more is removed.
      return r;
    }
  }
  const bool enough = history.size() >= static_cast<std::size_t>(rules.packageRetentionRuns);
  std::set<std::string> wanted;
  for (const auto& run : history)
    for (const std::string& name : run) wanted.insert(AsciiLower(name));

  const std::time_t partLimit = now - std::time_t(rules.partialRetentionDays) * 86400;
  for (const Entry& e : PlainFiles(settings.updateFolder)) {
    const std::string lower = AsciiLower(e.name);
    if (lower == "update.ini") continue;  // the catalogue's copy
    std::string package = lower;
    bool partial = false;
    // "A.zip.plq-part.ver" gives package "a.zip", so a partial is looked up under the name its
    // catalogue would use.
    for (const std::string suffix : {kPartVersionSuffix, kPartSuffix})
      if (!partial && lower.ends_with(suffix)) {
        package = lower.substr(0, lower.size() - suffix.size());
        partial = true;
      }
    // Age alone can remove a partial, but a finished package goes only by this test.
    const bool unnamed = enough && !wanted.contains(package);
    if (partial && (e.modified < partLimit || unnamed))
      Remove(e, r.partials, r);
    else if (!partial && unnamed)
      Remove(e, r.packages, r);
  }
  return r;
}

std::string RetentionLine(const RetentionResult& r) {
  return Fmt(texts::kRetention, r.logs, r.packages, r.partials,
             FormatByteSize(static_cast<double>(r.bytes)));
}

}  // namespace plq
