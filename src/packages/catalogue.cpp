/*
 * Parses the lines of an update catalogue into module descriptors and picks the ones an
 * installation needs. SelectModules walks the blocks with ReadNextModule, which moves the caller's
 * position forward, and keeps those whose component fits the application names; SelectNewModules
 * then cuts that list to the part after the last update. A malformed block raises CatalogueError
 * with a one-based line number, which SelectModules logs and passes on. CheckUpdaterVersion reads
 * just the lines before the first block.
 */
#include "packages/catalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "packages/texts.h"
#include "platform/codepage.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"
#include "uilib/words.h"

namespace plq {

namespace {

const CharSet kColon{':'};

// The largest package a catalogue may announce; with it no run's total can overflow.
constexpr std::int64_t kMaxModuleSize = std::int64_t{1} << 40;

// A signed decimal integer filling the whole text ("+" or "-" allowed); nullopt otherwise.
template <typename Int>
std::optional<Int> ParseWhole(std::string_view text) {
  // std::from_chars accepts a leading "-" but no "+", so one plus is stripped here; "+-5" must
  // then be refused, or it would parse as -5.
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value too large for Int sets ec, and leftover text, as in "12a", leaves end short of the
  // last byte.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The date of a block: the program's date-time form, or a date followed by the hour alone,
// which is what a time loses when the colon cuts the line ("2016.05.10 10").
std::optional<DateTime> ParseModuleDate(const std::string& text) {
  if (auto dt = ParseDateTime(text)) return dt;
  auto blank = text.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  // "2016.05.10 10" splits at the blank into the date and hour 10; an hour of 24 gives nullopt.
  auto hour = ParseWhole<int>(TrimControl(text.substr(blank + 1)));
  if (!hour || *hour < 0 || *hour > 23) return std::nullopt;
  auto dt = ParseDate(TrimControl(text.substr(0, blank)));
  if (dt) dt->hour = *hour;
  return dt;
}

// A name that would lead the staging folder or the package file out of its folder.
bool IsUnsafeModuleName(const std::string& name) {
  return name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos;
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// Module names compare byte-wise as the catalogue stores them (Windows-1250).
bool AnsiLess(const std::string& a, const std::string& b) {
  // ASCII text has the same bytes in both encodings, so it needs no conversion. Other letters can
  // change order: "ő" sorts before "ö" in Windows-1250 (F5, F6) but after it in UTF-8 (C5 91, C3
  // B6).
  if (IsAscii(a) && IsAscii(b)) return a < b;
  return Utf8ToWin1250(a) < Utf8ToWin1250(b);
}

// Matches in any letter case and keeps the text around the word: "KALVORA10" becomes "PLQ10".
std::string ReplaceKalvora(std::string name) {
  static constexpr std::string_view kWord = "kalvora";
  for (std::size_t i = 0; i + kWord.size() <= name.size();) {
    bool match = std::equal(kWord.begin(), kWord.end(), name.begin() + i, [](char w, char c) {
      return w == static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (match) {
      name.replace(i, kWord.size(), "PLQ");
      i += 3;
    } else {
      ++i;
    }
  }
  return name;
}

// The application names as components name them: "Kalvora" becomes "PLQ".
std::vector<std::string> WithPlq(const std::vector<std::string>& applicationNames) {
  std::vector<std::string> names;
  for (const auto& app : applicationNames) names.push_back(ReplaceKalvora(app));
  return names;
}

// The fixed names must match exactly, including case, and apply whatever is installed; the
// application names match in any case and must already be in their "PLQ" form.
bool MatchesComponent(std::string_view component, const std::vector<std::string>& plqNames) {
  for (std::string_view fixed : {"*", "qDox", "PLQ0", "PLQ9", "PLQ10"})
    if (component == fixed) return true;
  return std::any_of(plqNames.begin(), plqNames.end(),
                     [&](const std::string& name) { return EqualsNoCase(name, component); });
}

}  // namespace

// Skips lines until one starts with "<", then reads exactly four field lines by their order:
// component, info, date, size. On success position stands just after the size line, ready for the
// next call; on an error it stays at the faulty line. False means no further block.
bool ReadNextModule(const CatalogueList& lines, std::size_t& position, ModuleDescriptor& module) {
  module.Name.clear();
  module.Component.clear();
  module.Info.clear();
  while (position < lines.size()) {
    const std::string& line = lines[position];
    auto first = std::find_if(line.begin(), line.end(),
                              [](char c) { return static_cast<unsigned char>(c) > 32; });
    if (first == line.end() || *first != '<') {
      ++position;
      continue;
    }
    std::string head = TrimControl(line);
    // Drops the first and last character: "<abc>" gives "abc", while "<>" gives an empty name.
    module.Name = head.size() > 2 ? TrimControl(std::string_view(head).substr(1, head.size() - 2))
                                  : std::string();
    if (IsUnsafeModuleName(module.Name))
      throw CatalogueError(Fmt(texts::kBadModuleName, module.Name), static_cast<int>(position) + 1,
                           head);
    std::string values[4];
    std::string fieldLines[4];
    for (int field = 0; field < 4; ++field) {
      ++position;
      if (position >= lines.size())
        throw CatalogueError(Fmt(texts::kCatalogueEndsInBlock, module.Name),
                             static_cast<int>(position) + 1, "");
      fieldLines[field] = TrimControl(lines[position]);
      // The text before the colon is not checked, so the order of the lines alone decides their
      // meaning.
      values[field] = ExtractNthWord(2, fieldLines[field], kColon);
      if (field == 2) {
        auto date = ParseModuleDate(values[field]);
        if (!date)
          throw CatalogueError(Fmt(texts::kBadDateTime, values[field]),
                               static_cast<int>(position) + 1, fieldLines[field]);
        module.Date = *date;
      } else if (field == 3) {
        auto size = ParseWhole<std::int64_t>(values[field]);
        if (!size)
          throw CatalogueError(Fmt(texts::kBadWholeNumber, values[field]),
                               static_cast<int>(position) + 1, fieldLines[field]);
        if (*size < 0 || *size > kMaxModuleSize)
          throw CatalogueError(Fmt(texts::kSizeOutOfRange, values[field]),
                               static_cast<int>(position) + 1, fieldLines[field]);
        module.Size = *size;
      }
    }
    module.Component = std::move(values[0]);
    module.Info = std::move(values[1]);
    ++position;
    module.PackageFile = "upd." + module.Name + ".mod";
    return true;
  }
  return false;
}

// A missing or non-numeric part counts as 0, so "1.4" has 0 as its third and fourth part.
int VersionPart(int n, std::string_view version) {
  return ParseWhole<int>(ExtractNthWord(n, version, CharSet{'.'})).value_or(0);
}

UpdaterCheck CheckUpdaterVersion(const CatalogueList& lines, const FileVersion& updater) {
  UpdaterCheck check;
  check.UpdaterVersion =
      Fmt("%d.%d.%d.%d", updater.major, updater.minor, updater.release, updater.build);
  for (const auto& raw : lines) {
    std::string line = TrimControl(raw);
    if (line.empty()) continue;
    // Stops at the first block, so a "v:" inside a module's fields is not taken for the required
    // version.
    if (line.front() == '<') break;
    if (line.find("v:") != std::string::npos) {
      check.RequiredVersion = ExtractNthWord(2, line, kColon);
      break;
    }
  }
  const std::string& req = check.RequiredVersion;
  check.current = VersionPart(1, req) <= updater.major && VersionPart(2, req) <= updater.minor &&
                  VersionPart(3, req) <= updater.release && VersionPart(4, req) <= updater.build;
  return check;
}

bool IsModuleApplicable(std::string_view component,
                        const std::vector<std::string>& applicationNames) {
  return MatchesComponent(component, WithPlq(applicationNames));
}

void ModuleList::Add(ModuleDescriptor module) {
  std::int64_t total = 0;
  // The sum is checked before any member changes, so a refused module leaves the list as it was.
  if (__builtin_add_overflow(TotalSize, module.Size, &total))
    throw Error(texts::kTotalSizeTooLarge);
  TotalSize = total;
  ++ModuleCount;
  Modules.push_back(std::move(module));
}

bool ModuleList::ReadNextModule(std::size_t& position, ModuleDescriptor& module) const {
  if (position >= Modules.size()) return false;
  module = Modules[position++];
  return true;
}

// Each block is parsed before its component is compared, so a malformed block ends the selection
// even when it belongs to another application.
ModuleList SelectModules(const CatalogueList& lines,
                         const std::vector<std::string>& applicationNames, RunHost& host) {
  ModuleList result;
  const std::vector<std::string> plqNames = WithPlq(applicationNames);
  std::size_t position = 0;
  ModuleDescriptor module;
  try {
    for (;;) {
      host.ProcessEvents();
      if (!ReadNextModule(lines, position, module)) break;
      // The moved-from module can be reused because ReadNextModule sets its fields again for the
      // next block.
      if (MatchesComponent(module.Component, plqNames)) result.Add(std::move(module));
    }
  } catch (const CatalogueError& e) {
    LogDocument& log = host.Log();
    log.AddErr("");
    log.AddErr(Fmt(texts::kBadCatalogue, "update.ini"), true);
    log.AddErr(Fmt(texts::kCatalogueLine, e.LineNumber(), e.LineText()));
    throw;
  }
  return result;
}

ModuleList SelectNewModules(const ModuleList& modules, const std::string& lastUpd,
                            bool reinstallAll) {
  ModuleList result;
  bool take = false;
  for (const auto& module : modules.Modules) {
    // Once one name sorts above lastUpd, all later modules are taken in list order without
    // comparing: with lastUpd "0105", the list 0104, 0106, 0103 yields 0106 and 0103. A name equal
    // to lastUpd does not start the selection.
    if (!take && (reinstallAll || AnsiLess(lastUpd, module.Name))) take = true;
    if (take) result.Add(module);
  }
  return result;
}

}  // namespace plq
