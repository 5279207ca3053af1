#include "run/run_record.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "platform/file_io.h"
#include "trust/signed_text.h"
#include "uilib/file_util.h"
#include "uilib/string_table.h"

namespace plq {

namespace {

// A label value of the text format: backslash, quote and line feed escaped.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"')
      out += std::string("\\") + c;
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// One family of the text format: its series, labels without braces (installation="/hr/").
struct Series {
  std::string labels;
  long long value;
};
struct Family {
  Family(const char* name, const char* help, std::string labels, long long value)
      : name(name), help(help), series{{std::move(labels), value}} {}
  Family(const char* name, const char* help, std::vector<Series> series)
      : name(name), help(help), series(std::move(series)) {}
  const char* name;
  const char* help;
  std::vector<Series> series;
};

// The family a line of the text format belongs to; empty for other comments.
std::string FamilyOf(const std::string& line) {
  if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
    // Both prefixes are seven characters long. From "# HELP plq_x Some text" the rest is "plq_x
    // Some text" and the family plq_x.
    const std::string rest = line.substr(7);
    return rest.substr(0, rest.find(' '));
  }
  if (line.empty() || line[0] == '#') return "";
  // A sample's name ends at its labels or, without labels, at the space before the value.
  return line.substr(0, line.find_first_of("{ "));
}

// A family as the file holds it: its comment lines and its samples.
struct FileFamily {
  std::string name;
  std::vector<std::string> comments, samples;
};

// Whether the sample `line` of family `name` is one of the installation `label`'s series.
bool OfInstallation(const std::string& line, const std::string& name, const std::string& label) {
  const std::string start = name + "{" + label;
  return line.starts_with(start) && line.size() > start.size() &&
         (line[start.size()] == ',' || line[start.size()] == '}');
}

// Rewrites the metrics file with this installation's series of `families` in place of its
// old ones; other installations' series (several may share one updater folder and file) and
// other families stay as they were. A family keeps its place and its one HELP and TYPE; one
// left without series goes. Readable by the exporter whatever the umask.
void ReplaceFamilies(const std::string& file, const std::string& label,
                     const std::vector<Family>& families) {
  std::vector<FileFamily> kept;
  auto familyNamed = [&kept](const std::string& name) -> FileFamily& {
    for (FileFamily& f : kept)
      if (f.name == name) return f;
    kept.push_back({name, {}, {}});
    return kept.back();
  };
  if (const std::optional<std::string> old = ReadWholeFile(file)) {
    std::size_t start = 0;
    while (start < old->size()) {
      std::size_t end = old->find('\n', start);
      if (end == std::string::npos) end = old->size();
      const std::string line = old->substr(start, end - start);
      start = end + 1;
      const std::string name = FamilyOf(line);
      if (name.empty()) continue;
      FileFamily& f = familyNamed(name);
      (line[0] == '#' ? f.comments : f.samples).push_back(line);
    }
  }
  for (const Family& f : families) {
    FileFamily& into = familyNamed(f.name);
    std::erase_if(into.samples,
                  [&](const std::string& line) { return OfInstallation(line, f.name, label); });
    into.comments = {Fmt("# HELP %s %s", f.name, f.help), Fmt("# TYPE %s gauge", f.name)};
    for (const Series& series : f.series)
      into.samples.push_back(Fmt("%s{%s} %d", f.name, series.labels, series.value));
  }
  std::string text;
  for (const FileFamily& f : kept) {
    if (f.samples.empty()) continue;
    for (const std::string& line : f.comments) text += line + "\n";
    for (const std::string& line : f.samples) text += line + "\n";
  }
  WriteFileAtomic(file, text, 0644);
  std::filesystem::permissions(file, std::filesystem::perms(0644));
}

// The label of an installation: its folder, valid UTF-8 by the rule of machine_text.h.
std::string InstallationLabel(const std::string& installation) {
  return "installation=\"" + LabelValue(Utf8Text(installation)) + "\"";
}

// A successful run writes 0 here and a check writes its count; the shared name makes each replace
// the other's figure.
constexpr const char* kWaiting = "plq_modules_waiting";
constexpr const char* kWaitingHelp = "Modules (and a new updater) that a run would install.";

// What a signed source's expiry adds: nothing when no manifest was accepted; without a
// signing key's certificate (a root signed) its family goes.
void AddExpiry(std::vector<Family>& families, const std::string& labels, const SourceExpiry& e) {
  if (e.manifest == 0) return;
  families.push_back({"plq_manifest_expiry_timestamp_seconds",
                      "Until when the accepted signed manifest holds (Unix time).", labels,
                      e.manifest});
  families.push_back(
      {"plq_signing_key_expiry_timestamp_seconds",
       "Until when the certificate of the key that signed it holds (Unix time).",
       e.signingKey ? std::vector<Series>{{labels, e.signingKey}} : std::vector<Series>{}});
}

// The modules held back by the vendor's rules, per reason, and the next turn in a rollout.
void AddHeldFamilies(std::vector<Family>& families, const std::string& label,
                     const std::vector<HeldModule>& held) {
  std::vector<Series> counts;
  std::time_t next = 0;
  for (const auto reason :
       {HeldModule::Reason::Scheduled, HeldModule::Reason::Halted, HeldModule::Reason::Recalled,
        HeldModule::Reason::Behind, HeldModule::Reason::Restored}) {
    long long count = 0;
    for (const HeldModule& h : held) {
      if (h.reason != reason) continue;
      ++count;
      if (reason == HeldModule::Reason::Scheduled && (next == 0 || h.from < next)) next = h.from;
    }
    counts.push_back({label + ",reason=\"" + HoldReasonText(reason) + "\"", count});
  }
  families.emplace_back("plq_modules_held",
                        "Modules the vendor's signed rules hold back, by reason.", counts);
  families.emplace_back("plq_rollout_next_timestamp_seconds",
                        "When this installation's turn comes for the next module rolled out "
                        "gradually (Unix time; 0: none waits).",
                        label, next);
}

Json RecallJson(const RecallResult& c) {
  Json j;
  SetText(j, "module", c.module);
  j["result"] = RecallResultText(c.kind);
  if (!c.point.empty()) SetText(j, "point", c.point);
  return j;
}

// What the vendor's recalls did here, one series per result.
void AddRecallFamily(std::vector<Family>& families, const std::string& label,
                     const std::vector<RecallResult>& recalls) {
  std::vector<Series> counts;
  for (const auto kind :
       {RecallResult::Kind::Restored, RecallResult::Kind::Refused, RecallResult::Kind::PointGone,
        RecallResult::Kind::Damaged, RecallResult::Kind::Failed}) {
    const auto count = std::count_if(recalls.begin(), recalls.end(),
                                     [&](const RecallResult& r) { return r.kind == kind; });
    counts.push_back({label + ",result=\"" + RecallResultText(kind) + "\"", count});
  }
  families.emplace_back("plq_last_run_modules_recalled",
                        "Recalled modules the last run acted on, by what happened.", counts);
}

}  // namespace

SourceExpiry ExpiryOf(const AcceptedSource& accepted) {
  return {StampTime(accepted.manifestExpires).value_or(0),
          StampTime(accepted.signingKeyExpires).value_or(0)};
}

Json HeldModuleJson(const HeldModule& h) {
  Json j;
  SetText(j, "module", h.name);
  j["reason"] = HoldReasonText(h.reason);
  if (h.reason == HeldModule::Reason::Scheduled) j["from"] = IsoUtc(h.from);
  if (h.reason == HeldModule::Reason::Behind) SetText(j, "after", h.after);
  return j;
}

std::string RunRecordJson(const RunRecord& r) {
  const auto names = [](const std::vector<std::string>& list) {
    Json array = Json::array();
    for (const std::string& name : list) array.push_back(Utf8Text(name));
    return array;
  };
  Json j;
  j["end"] = RunEndText(r.end);
  j["exit_status"] = r.exitStatus;
  j["started"] = IsoUtc(r.started);
  j["ended"] = IsoUtc(r.ended);
  SetText(j, "installation", r.installation);
  j["version"] = r.version.empty() ? Json(nullptr) : Json(Utf8Text(r.version));
  j["modules_installed"] = names(r.modulesInstalled);
  j["modules_held"] = Json::array();
  for (const HeldModule& h : r.modulesHeld) j["modules_held"].push_back(HeldModuleJson(h));
  j["modules_recalled"] = Json::array();
  for (const RecallResult& c : r.modulesRecalled) j["modules_recalled"].push_back(RecallJson(c));
  j["modules_restored"] = names(r.modulesRestored);
  j["bytes_downloaded"] = r.bytesDownloaded;
  j["rolled_back"] = r.rolledBack;
  j["recovered"] = r.recovered;
  if (r.logFile.empty())
    j["log_file"] = nullptr;
  else
    SetText(j, "log_file", r.logFile);
  if (!r.logError.empty()) j["log_error"] = Utf8Text(r.logError);
  return JsonDocument(j);
}

void WriteRunRecord(const std::string& logFolder, const RunRecord& record) {
  MakeFolders(logFolder);
  WriteFileAtomic(PathWithSlash(logFolder) + "last-run.json", RunRecordJson(record), 0644);
}

// An empty setting stays empty, which callers read as no metrics wanted. With the updater folder
// /opt/plq, "m.prom" becomes /opt/plq/m.prom.
std::string MetricsFilePath(const std::string& setting, const std::string& updaterFolder) {
  if (setting.empty() || setting[0] == '/') return setting;
  return PathWithSlash(updaterFolder) + setting;
}

void WriteRunMetrics(const std::string& file, const RunRecord& r) {
  const std::string installation = InstallationLabel(r.installation);
  std::vector<Family> families = {
      {"plq_last_run_timestamp_seconds", "When the last run ended (Unix time).", installation,
       r.ended},
      {"plq_last_run_duration_seconds", "How long the last run took.", installation,
       r.ended - r.started},
      {"plq_last_run_exit_status", "The exit status of the last run (plq --help lists them).",
       installation, r.exitStatus},
      {"plq_last_run_end", "How the last run ended: 1 for its end.",
       installation + ",end=\"" + LabelValue(RunEndText(r.end)) + "\"", 1},
  };
  if (r.end == RunEnd::Installed || r.end == RunEnd::NothingToInstall) {
    families.push_back({"plq_last_success_timestamp_seconds",
                        "When a run last ended installed or with nothing to install.", installation,
                        r.ended});
    // Everything that waited is installed now.
    families.push_back({kWaiting, kWaitingHelp, installation, 0});
  }
  // A run that did not get as far as the selection cannot tell: the check's figures stay.
  if (r.selected) AddHeldFamilies(families, installation, r.modulesHeld);
  AddRecallFamily(families, installation, r.modulesRecalled);
  AddExpiry(families, installation, r.expiry);
  ReplaceFamilies(file, installation, families);
}

void WriteCheckMetrics(const std::string& file, const std::string& installation,
                       std::time_t checked, int exitStatus, int waiting,
                       const std::vector<HeldModule>* held, const SourceExpiry& expiry) {
  const std::string label = InstallationLabel(installation);
  std::vector<Family> families = {
      {"plq_last_check_timestamp_seconds", "When plq --check last ran (Unix time).", label,
       checked},
      {"plq_last_check_exit_status",
       "The exit status of the last plq --check (0 or 100, else as a run).", label, exitStatus},
  };
  if (waiting >= 0) families.push_back({kWaiting, kWaitingHelp, label, waiting});
  if (held) AddHeldFamilies(families, label, *held);
  AddExpiry(families, label, expiry);
  ReplaceFamilies(file, label, families);
}

}  // namespace plq
