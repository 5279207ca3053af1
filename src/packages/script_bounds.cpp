#include "packages/script_bounds.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <exception>
#include <memory>

#include "packages/texts.h"
#include "platform/file_ops.h"
#include "platform/file_search.h"
#include "platform/format_text.h"
#include "platform/parallel_for.h"
#include "platform/paths.h"
#include "platform/reserved_names.h"
#include "settings/shared_settings.h"
#include "settings/updater_program.h"

namespace plq {

namespace {

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};

// The path with its symbolic links followed; nullopt when some part of it is missing.
std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> real(realpath(path.c_str(), nullptr));
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// True when `path` is `folder` or lies below it ("" stands for the root of the file system).
bool Within(const std::string& path, const std::string& folder) {
  if (folder.empty()) return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// A whole path without its trailing "/" ("" for the root), as Within compares them.
std::string WithoutSlash(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

ScriptPathError::ScriptPathError(Kind kind, const std::string& path)
    : Error(Fmt(kind == Kind::TooLong ? texts::kPathTooLong : texts::kPathOutside,
                path.substr(0, 256))),
      kind_(kind) {}

namespace {

// The folder's change time (a name made, renamed or removed there moves it); zero when it
// cannot be read.
struct timespec ChangeTime(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return {};
  return st.st_ctim;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec && (a.tv_sec != 0 || a.tv_nsec != 0);
}

}  // namespace

std::shared_ptr<const FolderNames> FolderListings::Names(const std::string& folder) {
  std::unique_lock lock(mutex_);
  auto kept = kept_.find(folder);
  if (kept != kept_.end() && steady_ != 0 && kept->second.looked == steady_)
    return kept->second.names;
  lock.unlock();
  const struct timespec now = ChangeTime(folder);
  lock.lock();
  kept = kept_.find(folder);
  if (kept == kept_.end() || !SameTime(kept->second.changed, now)) {
    // The time first: a change while the folder is read makes the next look read it again.
    lock.unlock();
    auto names = std::make_shared<FolderNames>(folder);
    lock.lock();
    kept = kept_.insert_or_assign(folder, Kept{std::move(names), now}).first;
  }
  kept->second.looked = steady_;
  return kept->second.names;
}

void FolderListings::Added(const std::string& folder, const std::vector<std::string_view>& names) {
  const std::lock_guard lock(mutex_);
  const auto kept = kept_.find(folder);
  if (kept == kept_.end()) return;
  kept->second.names->Add(names);
  kept->second.changed = ChangeTime(folder);
}

void FolderListings::Forget() {
  const std::lock_guard lock(mutex_);
  kept_.clear();
}

FolderListings::Steady::Steady(FolderListings* listings) : listings_(listings) {
  if (!listings_) return;
  const std::lock_guard lock(listings_->mutex_);
  if (listings_->depth_++ == 0) listings_->steady_ = ++listings_->stretches_;
}

FolderListings::Steady::~Steady() {
  if (!listings_) return;
  const std::lock_guard lock(listings_->mutex_);
  if (--listings_->depth_ == 0) listings_->steady_ = 0;
}

ScriptBounds::ScriptBounds(const SharedSettings& settings, std::string moduleFolder,
                           FolderListings* listings)
    : listings_(listings) {
  moduleFolder_ = WithoutSlash(Whole(moduleFolder));
  for (const std::string* root : {&settings.systemFolder, &settings.updaterFolder}) {
    if (root->empty()) continue;
    roots_.push_back(WithoutSlash(Whole(*root)));
  }
  for (const std::string* folder : {&settings.updateFolder, &settings.logFolder,
                                    &settings.stagingFolder, &settings.restoreFolder}) {
    if (folder->empty()) continue;
    offFolders_.push_back(WithoutSlash(Whole(*folder)));
    if (folder == &settings.stagingFolder) stagingFolder_ = offFolders_.back();
  }
  offFiles_.push_back(Whole(UpdaterProgramPath()));
  offFiles_.push_back(Whole(UpdaterIniPath()));
}

ScriptBounds::Walked ScriptBounds::FolderPart(const std::string& native,
                                              std::string_view& rest) const {
  // A command makes many paths of one folder whole: the folder's part is walked once.
  rest = native;
  const auto slash = native.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  const std::string folder = native.substr(0, slash);
  auto known = folders_.find(folder);
  if (known == folders_.end()) known = folders_.emplace(folder, Walk({}, folder, native)).first;
  rest = std::string_view(native).substr(slash + 1);
  return known->second;
}

std::string ScriptBounds::Whole(std::string_view path) const {
  const std::string native = AbsoluteIn(moduleFolder_ + "/", path);
  if (native.size() >= PATH_MAX) throw ScriptPathError(ScriptPathError::Kind::TooLong, native);
  std::string_view rest;
  Walked walked = Walk(FolderPart(native, rest), rest, native);
  if (walked.whole.size() >= PATH_MAX)
    throw ScriptPathError(ScriptPathError::Kind::TooLong, native);
  return walked.whole.empty() ? "/" : walked.whole;
}

void ScriptBounds::WholeEach(const std::vector<std::string>& paths,
                             const std::function<void(std::size_t index, std::string whole,
                                                      const NameLook& look)>& each) const {
  // Each path's folder part first, here (walked once per folder); a failure waits for its
  // path's turn.
  struct Path {
    std::string native;
    Walked folder;
    std::string_view name;  // in `native`
    bool plain = false;     // one name below a folder that exists: its look can go ahead
    Look look;
    std::exception_ptr error;
  };
  std::vector<Path> prepared(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Path& p = prepared[i];
    try {
      p.native = AbsoluteIn(moduleFolder_ + "/", paths[i]);
      if (p.native.size() >= PATH_MAX)
        throw ScriptPathError(ScriptPathError::Kind::TooLong, p.native);
      p.folder = FolderPart(p.native, p.name);
      p.plain = p.folder.existing && !p.name.empty() && p.name != "." && p.name != ".." &&
                p.name.find('/') == std::string_view::npos && p.name.size() <= NAME_MAX;
    } catch (...) {
      p.error = std::current_exception();
    }
  }
  // The names' looks: the one part that costs each path a call to the system.
  ParallelFor(prepared.size(), prepared.size() >= 64 ? UsableCores() : 1, [&](std::size_t i) {
    Path& p = prepared[i];
    if (p.error || !p.plain) return;
    const std::string next = p.folder.whole + "/" + std::string(p.name);
    p.look.found = lstat(next.c_str(), &p.look.status) == 0;
  });
  // Only looks from here on: a folder's listing needs one look at its time for all its names.
  const FolderListings::Steady steady(listings_);
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    Path& p = prepared[i];
    if (p.error) std::rethrow_exception(p.error);
    Look seen;
    const Walked walked =
        Walk(std::move(p.folder), p.name, p.native, p.plain ? &p.look : nullptr, &seen);
    if (walked.whole.size() >= PATH_MAX)
      throw ScriptPathError(ScriptPathError::Kind::TooLong, p.native);
    NameLook look;
    look.status = seen.found ? &seen.status : nullptr;
    look.absent = walked.absent;
    each(i, walked.whole.empty() ? "/" : walked.whole, look);
  }
}

ScriptBounds::Walked ScriptBounds::Walk(Walked from, std::string_view rest,
                                        const std::string& native, const Look* looked,
                                        Look* seen) const {
  std::string& whole = from.whole;
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t slash = rest.find('/', start);
    if (slash == std::string_view::npos) slash = rest.size();
    const std::string part(rest.substr(start, slash - start));
    start = slash + 1;
    if (part.size() > NAME_MAX) throw ScriptPathError(ScriptPathError::Kind::TooLong, native);
    if (part.empty() || part == ".") continue;
    if (seen) seen->found = false;
    if (part == "..") {
      // `whole` holds no link, so its parent is the parent on disk.
      whole.erase(whole.rfind('/') == std::string::npos ? 0 : whole.rfind('/'));
      from.absent = false;  // what lies above a missing name is not known to be missing
      continue;
    }
    std::string next = whole + "/" + part;
    if (from.existing) {
      struct stat st;
      bool found;
      if (looked) {
        found = looked->found;
        st = looked->status;
        looked = nullptr;
      } else {
        found = lstat(next.c_str(), &st) == 0;
      }
      if (!found) {
        std::string match = MatchName(whole.empty() ? "/" : whole, part);
        if (!match.empty()) {
          next = whole + "/" + match;
          found = lstat(next.c_str(), &st) == 0;
        }
      }
      // `whole` holds no link: only a link among its entries needs resolving.
      if (found && !S_ISLNK(st.st_mode)) {
        whole = std::move(next);
        if (seen) {
          seen->found = true;
          seen->status = st;
        }
        continue;
      }
      if (auto real = found ? RealPath(next) : std::nullopt) {
        whole = WithoutSlash(*real);
        continue;
      }
      from.existing = false;  // below a missing name nothing exists, and no link can lie
      from.absent = !found;   // a dangling link is a name
    }
    whole = std::move(next);
  }
  return from;
}

std::string ScriptBounds::MatchName(const std::string& folder, const std::string& name) const {
  if (listings_) return listings_->Names(folder)->Match(name);
  auto listing = names_.find(folder);
  if (listing == names_.end()) listing = names_.emplace(folder, FolderNames(folder)).first;
  return listing->second.Match(name);
}

bool ScriptBounds::Reachable(const std::string& wholePath) const {
  const std::string path = WithoutSlash(wholePath);
  // plq's own files (the journal that undoes the run, the locks, temporary files) are no
  // script's to touch, wherever they lie and however the line spells them.
  const auto ownBelow = [&path](const std::string& folder) {
    return HasReservedPart(std::string_view(path).substr(folder.size()));
  };
  if (Within(path, moduleFolder_)) return !ownBelow(moduleFolder_);
  for (const auto& file : offFiles_)
    if (path == file) return false;
  for (const auto& folder : offFolders_)
    if (Within(path, folder)) return false;
  for (const auto& root : roots_)
    if (Within(path, root)) return !ownBelow(root);
  return false;
}

void ScriptBounds::Check(const std::string& wholePath) const {
  if (!Reachable(wholePath)) throw ScriptPathError(ScriptPathError::Kind::Outside, wholePath);
}

std::string RefusedPathText(ScriptPathError::Kind kind, const std::string& where,
                            const std::string& what) {
  return Fmt(kind == ScriptPathError::Kind::TooLong ? texts::kScriptPathTooLong
                                                    : texts::kScriptPathForbidden,
             where, what);
}

std::vector<std::string> FindScriptFiles(const std::string& wholePattern) {
  std::vector<std::string> files = FindFiles(wholePattern);
  // A wildcard means the package's and the product's files: plq's own are not among them.
  // A name given in full is left in, for Check to refuse.
  if (FileNameOf(wholePattern).find_first_of("*?") != std::string::npos)
    std::erase_if(files, [](const std::string& f) { return IsReservedName(FileNameOf(f)); });
  return files;
}

}  // namespace plq
