#include "packages/extract.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "archive/zip_progress.h"
#include "archive/zip_reader.h"
#include "journal/journal.h"
#include "packages/script_bounds.h"
#include "packages/texts.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_search.h"
#include "platform/folder_root.h"
#include "platform/format_text.h"
#include "platform/free_space.h"
#include "platform/paths.h"
#include "platform/reserved_names.h"

namespace plq {

namespace {

Error Refused(const ZipReader& reader, const ZipEntry& entry, const std::string& why) {
  return Error(Fmt(texts::kEntryRefused, reader.FileName(), entry.name, why));
}

}  // namespace

std::string SafeRelativeName(const ZipReader& reader, const ZipEntry& entry) {
  if (entry.isSymlink) throw Refused(reader, entry, texts::kRefusedSymlink);
  if (entry.isSpecial) throw Refused(reader, entry, texts::kRefusedSpecial);
  std::string name = ToNativeSeparators(entry.name);
  if (!name.empty() && name.front() == '/') throw Refused(reader, entry, texts::kRefusedAbsolute);
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    throw Refused(reader, entry, texts::kRefusedDrive);
  // Such a name could not be written anyway; walking its levels would only cost time.
  if (name.size() >= PATH_MAX) throw Refused(reader, entry, texts::kRefusedTooLong);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) throw Refused(reader, entry, texts::kRefusedOutside);
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      if (part.size() > NAME_MAX) throw Refused(reader, entry, texts::kRefusedTooLong);
      // plq's own files (journal, locks, temporary files) are no package's to write.
      if (IsReservedName(part))
        throw Error(RefusedPathText(ScriptPathError::Kind::Outside, FileNameOf(reader.FileName()),
                                    entry.name));
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty() && !entry.isFolder) throw Refused(reader, entry, texts::kRefusedEmpty);
  std::string rel;
  for (const auto& p : parts) rel += (rel.empty() ? "" : "/") + p;
  return rel;
}

namespace {

std::string ParentOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool IsFolderPath(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folders made by one extraction; those still empty are removed again when it fails.
class FolderMaker {
 public:
  ~FolderMaker() {
    if (keep_) return;
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      const FolderRoot* root = ProtectedRootFor(*it);
      if (root)
        (void)root->RemoveFolder(*it);
      else
        rmdir(it->c_str());
    }
  }
  void Make(const std::string& folder) {
    // Most entries lie in a folder that an earlier entry already needed; nothing removes a
    // folder while the extraction runs.
    if (known_.count(folder)) return;
    // The missing folders, innermost first, then made outermost first: a loop, not
    // recursion, whatever the depth.
    std::vector<std::string> missing;
    for (std::string f = folder; !IsFolderPath(f);) {
      std::string parent = ParentOf(f);
      missing.push_back(std::move(f));
      if (parent == missing.back()) break;
      f = std::move(parent);
    }
    if (!missing.empty()) ProtectFolders(folder);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      // Below a protected folder through its descriptor: a link on the way fails.
      const FolderRoot* root = ProtectedRootFor(*it);
      if (root ? !root->MakeFolder(*it, 0777) : mkdir(it->c_str(), 0777) != 0) {
        if (errno == EEXIST && IsFolderPath(*it)) continue;
        throw OsError(errno, FileAction::CreateFolder, *it);
      }
      created_.push_back(*it);
    }
    known_.insert(folder);
  }
  void Keep() { keep_ = true; }

 private:
  std::unordered_set<std::string> known_;  // made or found by this extraction
  std::vector<std::string> created_;
  bool keep_ = false;
};

// Finds the names below the target as the file system spells them (letter case may differ
// from the archive's), reading each folder once so a large package stays linear.
class TargetResolver {
 public:
  explicit TargetResolver(std::string root) : root_(std::move(root)) {}

  std::string Resolve(const std::string& rel) {
    std::string current = root_;
    std::size_t start = 0;
    while (start < rel.size()) {
      std::size_t end = rel.find('/', start);
      if (end == std::string::npos) end = rel.size();
      std::string part = rel.substr(start, end - start);
      Folder& folder = Listing(current);
      // A name spelled as on disk stays; another spelling of a known name takes that one's.
      std::string folded = FoldCase(part);
      const auto [it, added] = folder.spelling.try_emplace(std::move(folded));
      if (added) {
        if (part != it->first) it->second = part;
      } else if (const std::string& known = it->second.empty() ? it->first : it->second;
                 known != part && !folder.shadowed.count(part)) {
        part = known;
      }
      current += (current.empty() || current.back() != '/' ? "/" : "") + part;
      start = end + 1;
    }
    return current;
  }

 private:
  // One map node a name: a package's folder of many thousand new files costs little.
  struct Folder {
    // lower case -> the smallest spelling on disk, or the first an entry used; empty when
    // it is the lower-case name itself
    std::unordered_map<std::string, std::string> spelling;
    // names on disk that differ from another only in case, other than the smallest
    std::unordered_set<std::string> shadowed;
  };

  Folder& Listing(const std::string& path) {
    auto [it, added] = folders_.try_emplace(path);
    if (added) {
      std::vector<std::string> names;
      std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
      if (dir)
        while (dirent* e = readdir(dir.get())) names.emplace_back(e->d_name);
      std::sort(names.begin(), names.end());
      for (auto& name : names) {
        const auto [at, first] = it->second.spelling.try_emplace(FoldCase(name));
        if (!first)
          it->second.shadowed.insert(std::move(name));
        else if (name != at->first)
          at->second = std::move(name);
      }
    }
    return it->second;
  }

  std::string root_;
  std::unordered_map<std::string, Folder> folders_;
};

// The final paths of the files one extraction wrote, in the entries' order. Those written
// under their final names at once (TempFile::CreateNew) are kept as paths alone once closed,
// and removed again unless kept.
class WrittenFiles {
 public:
  ~WrittenFiles() {
    if (keep_) return;
    for (std::size_t i = 0; i < paths_.size(); ++i)
      if (new_[i]) unlink(paths_[i].c_str());
  }
  void Reserve(std::size_t count) {
    paths_.reserve(count);
    new_.reserve(count);
  }
  void Add(std::string path, bool isNew) {
    paths_.push_back(std::move(path));
    new_.push_back(isNew);
  }
  const std::vector<std::string>& Paths() const { return paths_; }
  void Keep() { keep_ = true; }

 private:
  std::vector<std::string> paths_;
  std::vector<bool> new_;
  bool keep_ = false;
};

// Refuses an archive whose selected entries would unpack to far more than its size, or to
// more than the target's file system has free.
void CheckUnpackedSize(const std::string& archive, const std::string& targetFolder,
                       std::uint64_t declared, std::uint64_t ratio) {
  struct stat st;
  const std::uint64_t size =
      stat(archive.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  const std::uint64_t bound =
      ratio != 0 && size > UINT64_MAX / ratio ? UINT64_MAX : std::max(size * ratio, kUnpackFloor);
  const std::string name = FileNameOf(archive);
  if (declared > bound)
    throw Error(
        Fmt(texts::kUnpacksTooLarge, name, std::to_string(declared), std::to_string(ratio)));
  const std::string folder = ToNativeSeparators(targetFolder);
  std::uint64_t free = 0;
  try {
    free = static_cast<std::uint64_t>(std::max<std::int64_t>(SpaceOf(folder).available, 0));
  } catch (const OsError&) {
    return;  // unknown: the writes themselves will tell
  }
  if (declared > free)
    throw Error(
        Fmt(texts::kNoSpaceToUnpack, name, std::to_string(declared), std::to_string(free), folder));
}

}  // namespace

int ExtractPackage(const std::string& archive, const std::string& targetFolder,
                   const std::vector<std::string>& patterns, RunHost& host,
                   const std::string& nameCodePage, bool newFilesInPlace,
                   std::uint64_t unpackRatio) {
  ZipReader reader(archive, nameCodePage);
  std::vector<std::string> wantedNames;
  for (const auto& pattern : patterns)
    if (!pattern.empty()) wantedNames.push_back(ToNativeSeparators(pattern));

  // Check every entry before anything is written. The selected ones are kept by their place
  // in the directory; the relative name is made again for the few whose stored name is not
  // already one.
  struct Selected {
    std::uint32_t index;
    bool asStored;
  };
  std::vector<Selected> selected;
  selected.reserve(reader.Entries().size());
  std::uint64_t declared = 0;  // saturates: forged sizes must not wrap around
  std::size_t files = 0;
  for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
    const ZipEntry& entry = reader.Entries()[i];
    std::string rel = SafeRelativeName(reader, entry);
    std::string stored = ToNativeSeparators(entry.name);
    bool wanted = std::any_of(wantedNames.begin(), wantedNames.end(),
                              [&](const std::string& s) { return MatchesWildcard(stored, s); });
    if (!wanted) continue;
    selected.push_back({static_cast<std::uint32_t>(i), rel == stored});
    if (!entry.isFolder) {
      ++files;
      declared = entry.size > UINT64_MAX - declared ? UINT64_MAX : declared + entry.size;
    }
  }
  CheckUnpackedSize(archive, targetFolder, declared, unpackRatio);
  const auto totalSize = static_cast<std::int64_t>(std::min<std::uint64_t>(declared, INT64_MAX));

  std::string target = ToNativeSeparators(targetFolder);
  if (!target.empty() && target.back() != '/') target += '/';
  ZipProgress progress(host, std::filesystem::path(archive).filename().string());
  progress.OnProgress(ProgressKind::TotalFiles2Process, "",
                      static_cast<std::int64_t>(selected.size()));
  progress.OnProgress(ProgressKind::TotalSize2Process, "", totalSize);

  FolderMaker folders;
  if (target.size() > 1) folders.Make(target.substr(0, target.size() - 1));
  // The files that replace others wait as TempFiles; the new ones stand already.
  WrittenFiles written;
  written.Reserve(files);
  std::vector<std::unique_ptr<TempFile>> replacing;
  TargetResolver resolver(
      ResolveForWrite(target.size() > 1 ? target.substr(0, target.size() - 1) : target));
  for (const auto& [index, asStored] : selected) {
    const ZipEntry* entry = &reader.Entries()[index];
    std::string path = resolver.Resolve(asStored ? ToNativeSeparators(entry->name)
                                                 : SafeRelativeName(reader, *entry));
    if (entry->isFolder) {
      folders.Make(path);
      continue;
    }
    folders.Make(ParentOf(path));
    std::optional<mode_t> mode;
    if (entry->mode) mode = *entry->mode | S_IRUSR | S_IWUSR;
    std::unique_ptr<TempFile> file;
    // A new name is made at once; only a name that is there already is looked at first.
    if (newFilesInPlace) file = TempFile::CreateNew(path, mode);
    const bool isNew = file != nullptr;
    if (!isNew && IsFolderPath(path))
      throw Error(Fmt(texts::kFolderInTheWay, archive, entry->name));
    progress.OnProgress(ProgressKind::NewFile, entry->name, static_cast<std::int64_t>(entry->size));
    if (!file) file = std::make_unique<TempFile>(path, ProtectedRootFor(path));
    reader.ReadEntry(*entry, [&](const char* data, std::size_t size) {
      file->Write(data, size);
      progress.OnProgress(ProgressKind::ProgressUpdate, "", static_cast<std::int64_t>(size));
    });
    // An empty file still moves the gauge (to its end when the whole batch is empty).
    if (entry->size == 0) progress.OnProgress(ProgressKind::ProgressUpdate, "", 0);
    file->Close(mode, entry->mtime);
    written.Add(std::move(path), isNew);
    if (isNew)
      file->Commit();  // it stands under its name already; `written` removes it on failure
    else
      replacing.push_back(std::move(file));
  }
  ProtectPaths(written.Paths());
  for (auto& file : replacing) file->Commit();
  written.Keep();
  folders.Keep();
  progress.OnProgress(ProgressKind::EndOfBatch, "", 0);
  return static_cast<int>(written.Paths().size());
}

}  // namespace plq
