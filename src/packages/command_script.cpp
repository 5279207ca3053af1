#include "packages/command_script.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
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
  AddScriptLines(module.Name, ReadAnsiLines(script), commands);
  settings.lastUpd = module.Name;
}

void AddScriptLines(const std::string& name, const std::vector<std::string>& lines,
                    CommandList& commands) {
  for (const auto& line : lines) commands.push_back(name + ":" + Utf8Lower(line));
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
  // The lines are looked at on the usable cores; each lists its module's folder.
  std::atomic<bool> found{false};
  ParallelFor(commands.size(), UsableCores(), [&](std::size_t i) {
    const std::string& entry = commands[i];
    if (entry.empty() || found.load(std::memory_order_relaxed)) return;
    const ScriptEntry parsed = ParseScriptEntry(entry, settings);
    if (parsed.kind != ScriptEntry::Kind::Copy) return;
    try {
      const ScriptBounds bounds(settings, parsed.moduleFolder);
      const auto split = SplitCopyArguments(parsed.arguments, bounds.ModuleFolder() + "/");
      if (!split) return;
      for (const std::string& source : FindScriptFiles(bounds.Whole(split->Source)))
        if (HasExtension(FileNameOf(source), ".inf")) found = true;
    } catch (const Error&) {
      // The line fails when it is carried out; it copies nothing.
    }
  });
  return found;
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

namespace {

// True when the whole path `path` is `folder` (with "/") or lies below it, in any letter case.
bool AtOrBelow(const std::string& path, const std::string& folder) {
  return path.size() >= folder.size() &&
         Utf8Lower(path.substr(0, folder.size())) == Utf8Lower(folder);
}

// What the checks saw of a source, as far as the copy needs it: no call looks at it again
// while nothing could have changed it.
struct SourceSeen {
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  mode_t mode = 0;  // 0: not seen
};

// A COPY line made ready: every path of it whole and checked, nothing changed yet.
struct CopyPlan {
  std::vector<std::string> sources, targets;
  std::string folder;  // the target folder, whole
  MoveCheck mayMove;
  // Filled where the line's own files cannot change the sources between the checks and
  // the copy (its folder lies outside the staging folder).
  std::vector<SourceSeen> seen;
  // The targets the checks found missing, when no two sources share one: nothing makes
  // them before their own copy.
  std::vector<bool> absent;
  // Set once the line started (its folder made and journaled).
  const FolderRoot* folderRoot = nullptr;
  std::optional<dev_t> folderDevice;
  UniqueFd folderFd;  // the target folder, opened beneath its protected folder
  // The target folder was there at the checks: what an earlier line makes cannot change
  // how its path was made whole.
  bool folderExisted = false;
  // Two sources land on one target (names that differ only in letter case): one at a time.
  bool serial = false;

  bool Seen(std::size_t i, struct stat& status) const {
    if (i >= seen.size() || seen[i].mode == 0) return false;
    status = {};
    status.st_dev = seen[i].device;
    status.st_ino = seen[i].inode;
    status.st_nlink = seen[i].links;
    status.st_mode = seen[i].mode;
    return true;
  }
};

// The checks of a COPY line, in the order a user meets them; changes nothing. An empty plan
// for a line that copies nothing.
CopyPlan PlanCopy(std::string_view arguments, const std::string& module,
                  const ScriptBounds& bounds) {
  CopyPlan plan;
  const std::string moduleFolder = bounds.ModuleFolder() + "/";
  auto split = SplitCopyArguments(arguments, moduleFolder);
  if (!split) return plan;
  // Every path is checked before any file changes.
  const std::string pattern = bounds.Whole(split->Source);
  bounds.Check(FolderOf(pattern));
  plan.sources = FindScriptFiles(pattern);
  std::vector<SourceSeen> seen(plan.sources.size());
  bounds.WholeEach(plan.sources, [&](std::size_t i, std::string whole, const NameLook& look) {
    bounds.Check(whole);
    plan.sources[i] = std::move(whole);
    if (look.status)
      seen[i] = {look.status->st_dev, look.status->st_ino, look.status->st_nlink,
                 look.status->st_mode};
  });
  std::vector<bool> absent;
  if (!split->Target.empty() && !plan.sources.empty()) {
    plan.folder = bounds.Whole(split->Target);
    bounds.Check(plan.folder);
    struct stat folderStatus;
    plan.folderExisted =
        stat(plan.folder.c_str(), &folderStatus) == 0 && S_ISDIR(folderStatus.st_mode);
    std::vector<std::string> named;
    named.reserve(plan.sources.size());
    for (const auto& source : plan.sources) named.push_back(plan.folder + "/" + FileNameOf(source));
    plan.targets.reserve(named.size());
    absent.reserve(named.size());
    bounds.WholeEach(named, [&](std::size_t, std::string whole, const NameLook& look) {
      bounds.Check(whole);
      plan.targets.push_back(std::move(whole));
      absent.push_back(look.absent);
    });
  }
  for (const auto& source : plan.sources) {
    std::string name = FileNameOf(source);
    // The name as it stands is looked at first: the letter-case search is rarely needed. A
    // source found in the module folder itself is there already.
    const std::string inModule = moduleFolder + name;
    if (source != inModule && !FileExists(inModule) && !FileExists(ResolvePath(inModule)))
      throw Error(Fmt(texts::kScriptFileMissing, module, name));
    if (split->Target.empty()) throw Error(Fmt(texts::kCopyWithoutTarget, name));
  }
  if (plan.sources.size() >= 2) {
    std::vector<std::string_view> names(plan.targets.begin(), plan.targets.end());
    std::sort(names.begin(), names.end());
    plan.serial = std::adjacent_find(names.begin(), names.end()) != names.end();
  }
  const std::string& staging = bounds.StagingFolder();
  if (!plan.folder.empty() && !staging.empty() && !AtOrBelow(plan.folder + "/", staging + "/"))
    plan.seen = std::move(seen);
  if (!plan.serial) plan.absent = std::move(absent);
  return plan;
}

// The first changes of a planned line: its target folder, journaled, made.
void StartCopy(CopyPlan& plan, RunFlags& flags) {
  if (plan.sources.empty()) return;
  ProtectFolders(plan.folder);
  // Below a protected folder every change goes through its descriptor, resolved beneath it:
  // a folder swapped for a link since the checks above makes the change fail, never lead out.
  plan.folderRoot = ProtectedRootFor(plan.folder + "/x");
  if (plan.folderRoot)
    plan.folderRoot->MakeFolders(plan.folder);
  else
    MakeFolders(plan.folder);
  struct stat folderStatus;
  if (stat(plan.folder.c_str(), &folderStatus) == 0) plan.folderDevice = folderStatus.st_dev;
  // One descriptor for the line's moves, not one look at the folder's path per file.
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  plan.folderFd = plan.folderRoot ? plan.folderRoot->Open(plan.folder, kFolderFlags)
                                  : UniqueFd(open(plan.folder.c_str(), kFolderFlags));
  for (const auto& source : plan.sources)
    if (HasExtension(FileNameOf(source), ".inf")) flags.RebuildNeeded = true;
}

// One file of a started line into place.
void CopyOne(const CopyPlan& plan, std::size_t i) {
  const std::string& source = plan.sources[i];
  const std::string& target = plan.targets[i];
  // Each file's status is read once and serves every step below.
  struct stat sourceStatus, targetStatus;
  const FolderRoot* sourceRoot = ProtectedRootFor(source);
  const bool sourceThere = sourceRoot                   ? sourceRoot->Stat(source, sourceStatus)
                           : plan.Seen(i, sourceStatus) ? true
                                                        : lstat(source.c_str(), &sourceStatus) == 0;
  if (sourceThere) SetArchiveOnly(source, sourceStatus, sourceRoot);
  const FolderRoot* root = ProtectedRootFor(target);
  const bool targetThere =
      i < plan.absent.size() && plan.absent[i]
          ? false
          : (root ? root->Stat(target, targetStatus) : lstat(target.c_str(), &targetStatus) == 0);
  if (targetThere) SetArchiveOnly(target, targetStatus, root);
  // A program file was moved to its backup name before the commands ran: the new one
  // takes the old one's permissions from there. A new target has none of its own. Only
  // program files (".exe") are backed up, so no other name is looked for.
  const std::string replaced =
      HasExtension(FileNameOf(target), ".exe") ? BackupName(target) : std::string();
  const std::optional<mode_t> kept = KeptMode(targetThere ? target : std::string(), replaced);
  // A staged file that nothing reads again is moved into place instead.
  const bool inFolder = FolderOf(target) == plan.folder;
  if (!(sourceThere && !sourceRoot && plan.mayMove && plan.mayMove(source, sourceStatus) &&
        MoveFileInto(source, sourceStatus, target, kept,
                     inFolder ? plan.folderDevice : std::nullopt, root,
                     inFolder ? plan.folderFd.Get() : -1)))
    CopyFileInto(root, source, target, kept);
}

// The files of started lines, as if the lines ran one after another: every target is
// journaled first (one sync for all), then the files go on the usable cores, taken in turn
// from each line so that the threads work in different folders at once (a folder takes one
// new name at a time). After a failure no file that a serial run would have reached later
// starts, the ones it would have reached sooner still go; the failure a serial run would
// have met first is thrown (its line's index in `failedLine`), and the run's undo covers
// whichever files changed.
void RunCopies(const std::vector<CopyPlan>& plans, std::size_t* failedLine = nullptr) {
  std::vector<std::string> targets;
  std::size_t files = 0;
  bool serial = false;
  for (const CopyPlan& plan : plans) {
    targets.insert(targets.end(), plan.targets.begin(), plan.targets.end());
    files += plan.sources.size();
    serial = serial || plan.serial;
  }
  if (files == 0) return;
  ProtectPaths(targets);
  targets = {};
  // Each file as its place in a serial run (line, index), in turns across the lines.
  const auto place = [](std::size_t line, std::size_t index) {
    return (static_cast<std::uint64_t>(line) << 32) | index;
  };
  std::vector<std::uint64_t> order;
  order.reserve(files);
  for (std::size_t i = 0; order.size() < files; ++i)
    for (std::size_t p = 0; p < plans.size(); ++p)
      if (i < plans[p].sources.size()) order.push_back(place(p, i));
  const unsigned workers = serial || files < kFilesPerWorker ? 1 : UsableCores();
  std::mutex mutex;
  std::atomic<std::uint64_t> failedAt{~std::uint64_t(0)};
  std::exception_ptr failure;
  ParallelFor(order.size(), workers, [&](std::size_t w) {
    const std::uint64_t at = order[w];
    if (at > failedAt.load(std::memory_order_relaxed)) return;
    try {
      CopyOne(plans[at >> 32], at & 0xffffffffu);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (at < failedAt) {
        failedAt = at;
        failure = std::current_exception();
      }
    }
  });
  if (!failure) return;
  if (failedLine) *failedLine = failedAt >> 32;
  std::rethrow_exception(failure);
}

std::string_view FileNameView(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
}

// What the lines of a batch read and write, for the lines that may join it.
struct BatchFiles {
  std::unordered_set<std::string_view> sources;
  // "<folder>/<name in upper case>" of every target: lines into one folder must not meet.
  std::unordered_set<std::string> targets;

  static std::string TargetKey(const CopyPlan& plan, const std::string& target) {
    return plan.folder + "/" + Utf8Upper(FileNameView(target));
  }
  void Add(const CopyPlan& plan) {
    for (const auto& source : plan.sources) sources.insert(source);
    for (const auto& target : plan.targets) targets.insert(TargetKey(plan, target));
  }
};

// True when `plan` may run together with the lines of `batch`: neither can change what the
// other reads or where it writes. Each reads only staged files, the others' are not among
// them (a staged file may be moved away by its last reader), and each writes only outside
// the staging folder: into a folder of its own, that no other one's folder holds or lies
// in, or into the very folder of another that was there before both were checked, under
// names that differ from the other's in more than letter case.
bool Independent(const CopyPlan& plan, const std::vector<CopyPlan>& batch, const BatchFiles& files,
                 const std::string& staging) {
  if (plan.sources.empty()) return true;
  if (staging.empty()) return false;  // no staging folder: nothing is known to be staged
  const std::string folder = plan.folder + "/";
  if (AtOrBelow(folder, staging) || AtOrBelow(staging, folder)) return false;
  for (const auto& source : plan.sources)
    if (!source.starts_with(staging) || files.sources.count(source)) return false;
  bool sharesFolder = false;
  for (const CopyPlan& other : batch) {
    if (other.sources.empty()) continue;
    const std::string otherFolder = other.folder + "/";
    if (!AtOrBelow(otherFolder, folder) && !AtOrBelow(folder, otherFolder)) continue;
    if (other.folder != plan.folder || !other.folderExisted || !plan.folderExisted) return false;
    sharesFolder = true;
  }
  if (sharesFolder)
    for (const auto& target : plan.targets)
      if (files.targets.count(BatchFiles::TargetKey(plan, target))) return false;
  return true;
}

// More lines than this, or files, wait for the next batch: what a batch holds stays small
// (a few hundred bytes a file while it is checked and copied), and 4096 files still keep
// every core busy.
constexpr std::size_t kBatchLines = 64;
constexpr std::size_t kBatchFiles = 1 << 12;

// The COPY lines checked together: as many as there are cores, so that few are checked in
// vain when a batch ends early.
std::size_t AheadLines() {
  return std::clamp<std::size_t>(UsableCores(), 2, kBatchLines);
}

}  // namespace

void CopyCommand(std::string_view arguments, const std::string& module, const ScriptBounds& bounds,
                 RunFlags& flags, const MoveCheck& mayMove) {
  std::vector<CopyPlan> plans;
  plans.push_back(PlanCopy(arguments, module, bounds));
  plans.front().mayMove = mayMove;
  StartCopy(plans.front(), flags);
  RunCopies(plans);
}

std::size_t ExecuteCommandLines(const CommandList& commands, std::size_t first,
                                const SharedSettings& settings, RunHost& host, RunFlags& flags,
                                const EntryMoveCheck& mayMove, FolderListings* listings) {
  const auto checkFor = [&](std::size_t entry) -> MoveCheck {
    if (!mayMove) return {};
    return [&mayMove, entry](const std::string& source, const struct stat& status) {
      return mayMove(entry, source, status);
    };
  };
  // The staging folder as the lines' paths are made whole (links followed), with "/".
  const std::string staging =
      settings.stagingFolder.empty()
          ? std::string()
          : ScriptBounds(settings, settings.stagingFolder).StagingFolder() + "/";
  std::vector<CopyPlan> batch;
  BatchFiles batchFiles;
  // The batch's entries, logged once its files went: a failure logs those a serial run
  // would have reached. `logUpTo[p]`: how many of them up to line p's own.
  std::vector<const std::string*> logged;
  std::vector<std::size_t> logUpTo;
  const auto log = [&](std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) host.Log().AddDef(" - " + *logged[k], false);
  };
  // The checks of the next COPY lines, made together before any of them changes anything;
  // a line after the first joins the batch only where they still hold (below).
  struct Ahead {
    std::size_t entry;
    ScriptEntry parsed;
    std::optional<CopyPlan> plan;
  };
  std::vector<Ahead> ahead;
  std::size_t used = 0;
  const auto planAhead = [&](std::size_t from) {
    ahead.clear();
    used = 0;
    for (std::size_t k = from; k < commands.size() && ahead.size() < AheadLines(); ++k) {
      if (commands[k].empty()) continue;
      ScriptEntry parsed = ParseScriptEntry(commands[k], settings);
      if (parsed.kind == ScriptEntry::Kind::Delete) break;
      if (parsed.kind == ScriptEntry::Kind::Copy) ahead.push_back({k, std::move(parsed), {}});
    }
    const FolderListings::Steady steady(listings);
    ParallelFor(ahead.size(), static_cast<unsigned>(ahead.size()), [&](std::size_t k) {
      try {
        ScriptBounds bounds(settings, ahead[k].parsed.moduleFolder, listings);
        ahead[k].plan = PlanCopy(ahead[k].parsed.arguments, ahead[k].parsed.module, bounds);
      } catch (const Error&) {
        // Met again, in its turn, when the line is carried out alone.
      }
    });
  };
  std::size_t files = 0, i = first;
  for (; i < commands.size() && batch.size() < kBatchLines && files < kBatchFiles; ++i) {
    const std::string& entry = commands[i];
    if (entry.empty()) continue;
    if (used == ahead.size() || ahead[used].entry < i) planAhead(i);
    const bool planned = used < ahead.size() && ahead[used].entry == i;
    const ScriptEntry parsed = planned ? ahead[used].parsed : ParseScriptEntry(entry, settings);
    if (parsed.kind == ScriptEntry::Kind::Other) {
      logged.push_back(&entry);
      flags.UpdateApplied = true;
      continue;
    }
    // A DELETE, and any line whose checks fail or that could meet the batch's files, waits
    // until the lines before it ran: its checks then see what they left.
    if (!batch.empty() && parsed.kind == ScriptEntry::Kind::Delete) break;
    std::optional<CopyPlan> plan;
    if (planned) plan = std::move(ahead[used++].plan);
    if (!batch.empty() && (!plan || !plan->folderExisted)) break;
    if (!plan) {
      // Alone, the line is carried out (or fails) as it always was.
      log(logged.size());
      if (listings && parsed.kind == ScriptEntry::Kind::Delete) listings->Forget();
      ExecuteCommandLine(entry, settings, host, flags, checkFor(i));
      return i + 1 - first;
    }
    if (!batch.empty() && !Independent(*plan, batch, batchFiles, staging)) break;
    logged.push_back(&entry);
    logUpTo.push_back(logged.size());
    flags.UpdateApplied = true;
    plan->mayMove = checkFor(i);
    StartCopy(*plan, flags);
    files += plan->sources.size();
    batch.push_back(std::move(*plan));
    batchFiles.Add(batch.back());
    // A line that reaches beyond the staging folder runs alone.
    if (!Independent(batch.back(), {}, {}, staging)) {
      ++i;
      break;
    }
  }
  std::size_t failedLine = 0;
  try {
    RunCopies(batch, &failedLine);
  } catch (...) {
    log(logUpTo[failedLine]);
    throw;
  }
  log(logged.size());
  if (listings)
    for (const CopyPlan& plan : batch) {
      std::vector<std::string_view> names;
      for (const auto& target : plan.targets) names.push_back(FileNameView(target));
      if (!names.empty()) listings->Added(plan.folder, names);
    }
  return std::max<std::size_t>(i - first, 1);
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
