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

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;  // UTF-8 passes as it is
        }
    }
  }
  return out + "\"";
}

std::string IsoUtc(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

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

// A family without series is dropped from the file.
std::string FamilyText(const Family& f) {
  if (f.series.empty()) return "";
  std::string text = Fmt("# HELP %s %s\n# TYPE %s gauge\n", f.name, f.help, f.name);
  for (const Series& s : f.series) text += Fmt("%s{%s} %d\n", f.name, s.labels, s.value);
  return text;
}

// The family a line of the text format belongs to; empty for other comments.
std::string FamilyOf(const std::string& line) {
  if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
    const std::string rest = line.substr(7);
    return rest.substr(0, rest.find(' '));
  }
  if (line.empty() || line[0] == '#') return "";
  return line.substr(0, line.find_first_of("{ "));
}

// Rewrites the metrics file with `families` in place of the families of those names; the
// others stay as they were. Readable by the exporter whatever the umask.
void ReplaceFamilies(const std::string& file, const std::vector<Family>& families) {
  std::set<std::string> replaced;
  for (const Family& f : families) replaced.insert(f.name);
  std::string text;
  if (const std::optional<std::string> old = ReadWholeFile(file)) {
    std::size_t start = 0;
    while (start < old->size()) {
      std::size_t end = old->find('\n', start);
      if (end == std::string::npos) end = old->size();
      const std::string line = old->substr(start, end - start);
      const std::string family = FamilyOf(line);
      if (!family.empty() && !replaced.contains(family)) text += line + "\n";
      start = end + 1;
    }
  }
  for (const Family& f : families) text += FamilyText(f);
  WriteFileAtomic(file, text, 0644);
  std::filesystem::permissions(file, std::filesystem::perms(0644));
}

std::string InstallationLabel(const std::string& installation) {
  return "installation=\"" + LabelValue(installation) + "\"";
}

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

std::string RecallJson(const RecallResult& c) {
  std::string text =
      "{\"module\": " + JsonString(c.module) + ", \"result\": \"" + RecallResultText(c.kind) + "\"";
  if (!c.point.empty()) text += ", \"point\": " + JsonString(c.point);
  return text + "}";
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

std::string HeldJson(const HeldModule& h) {
  std::string text =
      "{\"module\": " + JsonString(h.name) + ", \"reason\": \"" + HoldReasonText(h.reason) + "\"";
  if (h.reason == HeldModule::Reason::Scheduled)
    text += ", \"from\": " + JsonString(IsoUtc(h.from));
  if (h.reason == HeldModule::Reason::Behind) text += ", \"after\": " + JsonString(h.after);
  return text + "}";
}

}  // namespace

SourceExpiry ExpiryOf(const AcceptedSource& accepted) {
  return {StampTime(accepted.manifestExpires).value_or(0),
          StampTime(accepted.signingKeyExpires).value_or(0)};
}

std::string RunRecordJson(const RunRecord& r) {
  const auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& m : names) text += (text.empty() ? "" : ", ") + JsonString(m);
    return "[" + text + "]";
  };
  std::string held, recalled;
  for (const HeldModule& h : r.modulesHeld) held += (held.empty() ? "" : ", ") + HeldJson(h);
  for (const RecallResult& c : r.modulesRecalled)
    recalled += (recalled.empty() ? "" : ", ") + RecallJson(c);
  auto line = [](const char* key, const std::string& value, bool last = false) {
    return Fmt("  \"%s\": %s%s\n", key, value, last ? "" : ",");
  };
  return "{\n" + line("end", JsonString(RunEndText(r.end))) +
         line("exit_status", std::to_string(r.exitStatus)) +
         line("started", JsonString(IsoUtc(r.started))) +
         line("ended", JsonString(IsoUtc(r.ended))) +
         line("installation", JsonString(r.installation)) +
         line("version", r.version.empty() ? "null" : JsonString(r.version)) +
         line("modules_installed", list(r.modulesInstalled)) +
         line("modules_held", "[" + held + "]") + line("modules_recalled", "[" + recalled + "]") +
         line("modules_restored", list(r.modulesRestored)) +
         line("bytes_downloaded", std::to_string(r.bytesDownloaded)) +
         line("rolled_back", r.rolledBack ? "true" : "false") +
         line("recovered", r.recovered ? "true" : "false") +
         line("log_file", r.logFile.empty() ? "null" : JsonString(r.logFile), true) + "}\n";
}

void WriteRunRecord(const std::string& logFolder, const RunRecord& record) {
  MakeFolders(logFolder);
  WriteFileAtomic(PathWithSlash(logFolder) + "last-run.json", RunRecordJson(record), 0644);
}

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
  ReplaceFamilies(file, families);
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
  ReplaceFamilies(file, families);
}

}  // namespace plq
