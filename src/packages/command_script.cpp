#include "packages/command_script.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <unordered_set>

#include "journal/backups.h"
#include "journal/journal.h"
#include "packages/script_bounds.h"
#include "packages/text_lines.h"
#include "packages/texts.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/file_search.h"
#include "platform/folder_root.h"
#include "platform/parallel_for.h"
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

// A line moves its files on several threads from this many files on; fewer are done
// sooner on one.
constexpr std::size_t kFilesPerWorker = 64;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
           return std::toupper(static_cast<unsigned char>(p)) ==
                  std::toupper(static_cast<unsigned char>(c));
         });
}

// How much of a refused line its error shows.
constexpr std::size_t kShownLine = 200;

// The folder part of a whole path ("/" for an entry of the root).
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool HasExtension(const std::string& name, std::string_view ext) {
  auto dot = name.rfind('.');
  return dot != std::string::npos && EqualsNoCase(std::string_view(name).substr(dot), ext);
}

// True when the first entry matching `text` below the module folder is a file. The text is
// appended to the folder even when it looks absolute: a path outside the package names no
// package file.
bool NamesPackageFile(const std::string& text, const std::string& moduleFolder) {
  // No file name holds a double quote where the scripts come from, and no name longer than
  // the system allows exists.
  if (text.empty() || text.front() == '"' || text.size() >= PATH_MAX) return false;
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
  if (!FileExists(script)) throw Error(Fmt(texts::kScriptMissing, "update.cmd"));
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

ScriptEntry ParseScriptEntry(const std::string& entry, const SharedSettings& settings) {
  ScriptEntry parsed;
  parsed.module = Utf8Lower(ExtractNthWord(1, entry, kColon));
  parsed.line = Utf8Lower(ExtractNthWord(2, entry, kColon));
  // Relative names refer to the module's unpacked files; the process's current folder stays.
  parsed.moduleFolder = ResolvePath(settings.stagingFolder + parsed.module) + "/";
  std::string command = ReplacePlaceholders(parsed.line, settings);
  auto blank = command.find(' ');
  parsed.arguments = blank == std::string::npos ? command : TrimControl(command.substr(blank));
  // RENAME and UNZIP are recognised but do nothing; notes and other lines neither.
  parsed.kind = StartsWithNoCase(command, "COPY")     ? ScriptEntry::Kind::Copy
                : StartsWithNoCase(command, "DELETE") ? ScriptEntry::Kind::Delete
                                                      : ScriptEntry::Kind::Other;
  return parsed;
}

void ExecuteCommandLine(const std::string& entry, const SharedSettings& settings, RunHost& host,
                        RunFlags& flags, const MoveCheck& mayMove) {
  if (entry.empty()) return;
  const ScriptEntry parsed = ParseScriptEntry(entry, settings);
  host.Log().AddDef(" - " + entry, false);
  flags.UpdateApplied = true;
  if (parsed.kind == ScriptEntry::Kind::Other) return;
  try {
    ScriptBounds bounds(settings, parsed.moduleFolder);
    if (parsed.kind == ScriptEntry::Kind::Copy)
      CopyCommand(parsed.arguments, parsed.module, bounds, flags, mayMove);
    else
      DeleteCommand(parsed.arguments, bounds);
  } catch (const ScriptPathError& e) {
    // The line as the script wrote it; a hostile one can be very long.
    const std::string& line = parsed.line;
    std::string shown = line.size() > kShownLine ? line.substr(0, kShownLine) + "..." : line;
    throw Error(RefusedPathText(e.kind(), parsed.module, shown));
  }
}

bool CopiesInfFile(const CommandList& commands, const SharedSettings& settings) {
  for (const std::string& entry : commands) {
    if (entry.empty()) continue;
    const ScriptEntry parsed = ParseScriptEntry(entry, settings);
    if (parsed.kind != ScriptEntry::Kind::Copy) continue;
    try {
      const ScriptBounds bounds(settings, parsed.moduleFolder);
      const auto split = SplitCopyArguments(parsed.arguments, bounds.ModuleFolder() + "/");
      if (!split) continue;
      for (const std::string& source : FindScriptFiles(bounds.Whole(split->Source)))
        if (HasExtension(FileNameOf(source), ".inf")) return true;
    } catch (const Error&) {
      // The line fails when it is carried out; it copies nothing.
    }
  }
  return false;
}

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

std::optional<CopyArguments> SplitCopyArguments(std::string_view arguments,
                                                const std::string& moduleFolder) {
  auto isText = [](char ch) { return static_cast<unsigned char>(ch) > 32; };
  // The trimmed text before a blank runs from `first` to `last`; each distinct one is looked
  // up once, so a line of many blanks stays linear.
  std::size_t first = 0;
  while (first < arguments.size() && !isText(arguments[first])) ++first;
  std::size_t last = std::string_view::npos, lookedUp = std::string_view::npos;
  bool named = false;
  char quote = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    char c = arguments[i];
    if (isText(c)) last = i;
    if (!quote && (c == '"' || c == '\'')) {
      quote = c;
      continue;
    }
    bool split = quote && c == quote;
    if (!split && c == ' ' && last != std::string_view::npos && last >= first) {
      // No name longer than the system allows exists: such a text is not even copied.
      if (last != lookedUp)
        named =
            last - first + 1 < PATH_MAX &&
            NamesPackageFile(std::string(arguments.substr(first, last - first + 1)), moduleFolder);
      lookedUp = last;
      split = named;
    }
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

void CopyCommand(std::string_view arguments, const std::string& module, const ScriptBounds& bounds,
                 RunFlags& flags, const MoveCheck& mayMove) {
  const std::string moduleFolder = bounds.ModuleFolder() + "/";
  auto split = SplitCopyArguments(arguments, moduleFolder);
  if (!split) return;
  // Every path is checked before any file changes.
  const std::string pattern = bounds.Whole(split->Source);
  bounds.Check(FolderOf(pattern));
  std::vector<std::string> sources = FindScriptFiles(pattern);
  for (auto& source : sources) {
    source = bounds.Whole(source);
    bounds.Check(source);
  }
  std::string folder;
  std::vector<std::string> targets;
  if (!split->Target.empty() && !sources.empty()) {
    folder = bounds.Whole(split->Target);
    bounds.Check(folder);
    for (const auto& source : sources) {
      targets.push_back(bounds.Whole(folder + "/" + FileNameOf(source)));
      bounds.Check(targets.back());
    }
  }
  for (const auto& source : sources) {
    std::string name = FileNameOf(source);
    // The name as it stands is looked at first: the letter-case search is rarely needed. A
    // source found in the module folder itself is there already.
    const std::string inModule = moduleFolder + name;
    if (source != inModule && !FileExists(inModule) && !FileExists(ResolvePath(inModule)))
      throw Error(Fmt(texts::kScriptFileMissing, module, name));
    if (split->Target.empty()) throw Error(Fmt(texts::kCopyWithoutTarget, name));
  }
  if (sources.empty()) return;
  ProtectFolders(folder);
  // Below a protected folder every change goes through its descriptor, resolved beneath it:
  // a folder swapped for a link since the checks above makes the change fail, never lead out.
  const FolderRoot* folderRoot = ProtectedRootFor(folder + "/x");
  if (folderRoot)
    folderRoot->MakeFolders(folder);
  else
    MakeFolders(folder);
  // The targets are journaled together: one sync for the line, not one per file.
  ProtectPaths(targets);
  struct stat folderStatus;
  std::optional<dev_t> folderDevice;
  if (stat(folder.c_str(), &folderStatus) == 0) folderDevice = folderStatus.st_dev;
  for (const auto& source : sources)
    if (HasExtension(FileNameOf(source), ".inf")) flags.RebuildNeeded = true;
  // The files of one line are independent of each other when each has a target of its own
  // (names that differ only in letter case may find one existing target), and every target
  // was journaled above. Many of them go on several threads; a failure stops the line as
  // before, and the run's undo covers whichever of them changed.
  unsigned workers = 1;
  if (sources.size() >= kFilesPerWorker) {
    std::vector<std::string_view> names(targets.begin(), targets.end());
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) == names.end()) workers = UsableCores();
  }
  ParallelFor(sources.size(), workers, [&](std::size_t i) {
    const std::string& source = sources[i];
    const std::string& target = targets[i];
    // Each file's status is read once and serves every step below.
    struct stat sourceStatus, targetStatus;
    const FolderRoot* sourceRoot = ProtectedRootFor(source);
    const bool sourceThere = sourceRoot ? sourceRoot->Stat(source, sourceStatus)
                                        : lstat(source.c_str(), &sourceStatus) == 0;
    if (sourceThere) SetArchiveOnly(source, sourceStatus, sourceRoot);
    const FolderRoot* root = ProtectedRootFor(target);
    const bool targetThere =
        root ? root->Stat(target, targetStatus) : lstat(target.c_str(), &targetStatus) == 0;
    if (targetThere) SetArchiveOnly(target, targetStatus, root);
    // A program file was moved to its backup name before the commands ran: the new one
    // takes the old one's permissions from there. A new target has none of its own. Only
    // program files (".exe") are backed up, so no other name is looked for.
    const std::string replaced =
        HasExtension(FileNameOf(target), ".exe") ? BackupName(target) : std::string();
    const std::optional<mode_t> kept = KeptMode(targetThere ? target : std::string(), replaced);
    // A staged file that nothing reads again is moved into place instead.
    if (!(sourceThere && !sourceRoot && mayMove && mayMove(source, sourceStatus) &&
          MoveFileInto(source, sourceStatus, target, kept,
                       FolderOf(target) == folder ? folderDevice : std::nullopt, root)))
      CopyFileInto(root, source, target, kept);
  });
}

void DeleteCommand(std::string_view pattern, const ScriptBounds& bounds) {
  const std::string whole = bounds.Whole(pattern);
  bounds.Check(FolderOf(whole));
  // A name given in full is judged whether or not it exists now.
  if (FileNameOf(whole).find_first_of("*?") == std::string::npos) bounds.Check(whole);
  // A pattern ending in a separator names a folder: it matches no file.
  const char last = pattern.empty() ? 0 : pattern.back();
  if (last == '/' || last == '\\') return;
  std::vector<std::string> files = FindScriptFiles(whole);
  // The entries themselves go, never what a link points to; each is checked first.
  for (const auto& file : files) bounds.Check(file);
  ProtectPaths(files);
  for (const auto& file : files) {
    // A file that resists deletion stays; the scripts do not depend on it being gone.
    const FolderRoot* root = ProtectedRootFor(file);
    if (!root) {
      SetArchiveOnly(file);
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      continue;
    }
    struct stat st;
    if (!root->Stat(file, st)) continue;
    SetArchiveOnly(file, st, root);
    if (S_ISDIR(st.st_mode))
      (void)root->RemoveFolder(file);  // an empty one, as the name alone removes
    else
      (void)root->Unlink(file);
  }
}

}  // namespace plq
