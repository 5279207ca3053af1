#include "packages/command_script.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <unordered_set>

#include "packages/backups.h"
#include "packages/file_ops.h"
#include "packages/file_search.h"
#include "packages/text_lines.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "settings/shared_settings.h"
#include "uilib/file_util.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"
#include "uilib/words.h"

namespace plq {

namespace {

const CharSet kColon{':'};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
           return std::toupper(static_cast<unsigned char>(p)) ==
                  std::toupper(static_cast<unsigned char>(c));
         });
}

// The folder placeholders, each occurrence in one pass (a folder value that happens to
// hold a placeholder's text stays as it is).
std::string ReplacePlaceholders(std::string_view text, const SharedSettings& settings) {
  const std::pair<std::string_view, const std::string*> placeholders[] = {
      {"<q-dox>", &settings.systemFolder},
      {"<update>", &settings.updaterFolder},
      {"<rdv>", &settings.updaterFolder},
      {"<plq>", &settings.updaterFolder},
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '<') {
      for (const auto& [name, value] : placeholders) {
        if (StartsWithNoCase(text.substr(i), name)) {
          out += *value;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool HasExtension(const std::string& name, std::string_view ext) {
  auto dot = name.rfind('.');
  return dot != std::string::npos && EqualsNoCase(std::string_view(name).substr(dot), ext);
}

// True when the first entry matching `text` below the module folder is a file. The text is
// appended to the folder even when it looks absolute: a path outside the package names no
// package file.
bool NamesPackageFile(const std::string& text, const std::string& moduleFolder) {
  // No file name holds a double quote where the scripts come from.
  if (text.empty() || text.front() == '"') return false;
  auto entries = FindEntries(PathWithSlash(moduleFolder) + text);
  return !entries.empty() && !entries.front().isFolder;
}

// The command text of an entry as ExtractNthWord(2, entry, ":") gives it, without a copy.
std::string_view CommandText(std::string_view entry) {
  std::size_t i = entry.find_first_not_of(':');
  if (i == std::string_view::npos) return {};
  i = entry.find(':', i);
  if (i == std::string_view::npos) return {};
  i = entry.find_first_not_of(':', i);
  if (i == std::string_view::npos) return {};
  std::size_t end = std::min(entry.find(':', i), entry.size());
  while (i < end && static_cast<unsigned char>(entry[i]) <= 32) ++i;
  while (end > i && static_cast<unsigned char>(entry[end - 1]) <= 32) --end;
  return entry.substr(i, end - i);
}

// True when lower-casing leaves the text as it is (plain ASCII without capitals).
bool IsFolded(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 128 && !(c >= 'A' && c <= 'Z');
  });
}

}  // namespace

void CollectPackageScript(const ModuleDescriptor& module, SharedSettings& settings,
                          CommandList& commands) {
  std::string script = ResolvePath(settings.stagingFolder + module.Name + "/update.cmd");
  if (!FileExists(script)) throw Error(Fmt("Hiányzó parancsállomány: (%s)!", "update.cmd"));
  for (const auto& line : ReadAnsiLines(script))
    commands.push_back(module.Name + ":" + Utf8Lower(line));
  settings.lastUpd = module.Name;
}

void RemoveDuplicateCommands(CommandList& commands) {
  // Keys point into the entries; only a command text that needs folding gets its own copy.
  std::deque<std::string> folded;
  std::vector<std::string_view> keys;
  keys.reserve(commands.size());
  for (const auto& entry : commands) {
    std::string_view key = CommandText(entry);
    if (!IsFolded(key)) key = folded.emplace_back(Utf8Lower(key));
    keys.push_back(key);
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(keys.size());
  std::vector<bool> keep(commands.size());
  for (std::size_t i = commands.size(); i-- > 0;) keep[i] = seen.insert(keys[i]).second;
  std::size_t out = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (!keep[i]) continue;
    if (out != i) commands[out] = std::move(commands[i]);  // a self-move would empty it
    ++out;
  }
  commands.resize(out);
}

void ExecuteCommandLine(const std::string& entry, const SharedSettings& settings, RunHost& host,
                        RunFlags& flags) {
  if (entry.empty()) return;
  std::string module = Utf8Lower(ExtractNthWord(1, entry, kColon));
  std::string command = Utf8Lower(ExtractNthWord(2, entry, kColon));
  host.Log().AddDef(" - " + entry, false);
  // Relative names refer to the module's unpacked files; the process's current folder stays.
  std::string moduleFolder = ResolvePath(settings.stagingFolder + module) + "/";
  command = ReplacePlaceholders(command, settings);
  flags.UpdateApplied = true;
  auto blank = command.find(' ');
  std::string arguments = blank == std::string::npos ? command : TrimControl(command.substr(blank));
  if (StartsWithNoCase(command, "COPY"))
    CopyCommand(arguments, module, moduleFolder, flags);
  else if (StartsWithNoCase(command, "DELETE"))
    DeleteCommand(arguments, moduleFolder);
  // RENAME and UNZIP are recognised but do nothing; notes and other lines neither.
}

std::optional<CopyArguments> SplitCopyArguments(std::string_view arguments,
                                                const std::string& moduleFolder) {
  char quote = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    char c = arguments[i];
    if (!quote && (c == '"' || c == '\'')) {
      quote = c;
      continue;
    }
    bool split = quote && c == quote;
    if (!split && c == ' ')
      split = NamesPackageFile(TrimControl(arguments.substr(0, i + 1)), moduleFolder);
    if (split)
      return CopyArguments{Unquote(arguments.substr(0, i + 1)), Unquote(arguments.substr(i + 1))};
  }
  return std::nullopt;
}

std::string Unquote(std::string_view text) {
  std::string s = TrimControl(text);
  if (s.size() > 1 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    s = TrimControl(std::string_view(s).substr(1, s.size() - 2));
  return s;
}

void CopyCommand(std::string_view arguments, const std::string& module,
                 const std::string& moduleFolder, RunFlags& flags) {
  auto split = SplitCopyArguments(arguments, moduleFolder);
  if (!split) return;
  for (const auto& source : FindFiles(split->Source, moduleFolder)) {
    std::string name = FileNameOf(source);
    if (!FileExists(ResolvePath(moduleFolder + name)))
      throw Error(Fmt("Hiányzó állomány: (%s:%s)!", module, name));
    if (split->Target.empty())
      throw Error("A(z) " + name + " célkönyvtára nem hozható létre: a COPY célja üres");
    std::string folder = ResolveForWrite(
        WithoutTrailingSlash(AbsoluteIn(moduleFolder, PathWithSlash(split->Target))));
    MakeFolders(folder);
    std::string target = ResolvePath(folder + "/" + name);
    SetArchiveOnly(source);
    SetArchiveOnly(target);
    // A program file was moved to its backup name before the commands ran: the new one
    // takes the old one's permissions from there.
    CopyFileAtomic(source, target, BackupName(target));
    if (HasExtension(name, ".inf")) flags.RebuildNeeded = true;
  }
}

void DeleteCommand(std::string_view pattern, const std::string& moduleFolder) {
  for (const auto& file : FindFiles(pattern, moduleFolder)) {
    SetArchiveOnly(file);
    // A file that resists deletion stays; the scripts do not depend on it being gone.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
}

}  // namespace plq
