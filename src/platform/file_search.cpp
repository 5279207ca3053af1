/*
 * Resolves paths and lists folders with names compared without regard to case. FindEntries makes
 * the pattern absolute, resolves its folder part and tests each entry's name with MatchesWildcard,
 * which folds both sides before Match compares them; FindFiles filters that result.
 * ResolveForWrite serves paths whose last parts may not exist yet.
 */
#include "platform/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace plq {

namespace {

// Length of the UTF-8 character that starts at s[i].
std::size_t CharLength(std::string_view s, std::size_t i) {
  // Bytes of the form 10xxxxxx continue a character, so "é" (C3 A9) counts as 2 and one "?" covers
  // it whole.
  std::size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Instead of recursing, it remembers the last "*" and lets that take one more character after each
// mismatch. For "abcb" and "*b" the star first takes nothing, then "a"; "b" matches but "c" is
// left over, so the star grows to "abc" and the final "b" matches.
bool Match(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n += CharLength(name, n);
      ++p;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++n;
      ++p;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      starN += CharLength(name, starN);
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FoldCase(std::string_view s) {
  bool ascii =
      std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
  if (!ascii) return Utf8Lower(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ResolveForWrite(std::string_view path) {
  std::string native = ToNativeSeparators(path);
  std::string resolved = ResolvePath(native);
  struct stat st;
  // An unchanged result can mean an exact hit or no hit at all; lstat tells the two apart, and
  // accepts a dangling link as existing.
  if (resolved != native || native.empty() || lstat(native.c_str(), &st) == 0) return resolved;
  // The longest leading part that resolves is resolved, the rest kept; a loop, since a
  // hostile path may have any number of levels.
  std::size_t end = native.size();
  while (end > 1 && native[end - 1] == '/') --end;
  // Each round cuts one more component off the end. With only "/a" on disk, "/A/new/f" tries
  // "/A/new", then "/A", and gives "/a/new/f".
  for (;;) {
    auto slash = native.rfind('/', end - 1);
    if (slash == std::string::npos || slash == 0) return native;
    std::string head = native.substr(0, slash);
    std::string headResolved = ResolvePath(head);
    if (headResolved != head || lstat(head.c_str(), &st) == 0)
      return headResolved + native.substr(slash);
    end = slash;
  }
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  // "*.*" needs its own case because Match would insist on a dot in the name.
  if (pattern == "*.*" || pattern == "*") return true;
  return Match(FoldCase(name), FoldCase(pattern));
}

std::string AbsoluteIn(std::string_view baseFolder, std::string_view path) {
  std::string p = ToNativeSeparators(path);
  if (!p.empty() && p.front() == '/') return p;
  std::string base = ToNativeSeparators(baseFolder);
  if (!base.empty() && base.back() != '/') base += '/';
  return base + p;
}

std::vector<FoundEntry> FindEntries(std::string_view pattern, std::string_view baseFolder) {
  std::string full = AbsoluteIn(baseFolder, pattern);
  auto slash = full.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : full.substr(0, slash);
  std::string namePattern = slash == std::string::npos ? full : full.substr(slash + 1);
  // A pattern directly under the root, such as "/x*", leaves an empty folder part.
  if (folder.empty()) folder = "/";
  folder = ResolvePath(folder);
  std::vector<FoundEntry> found;
  if (namePattern.empty()) return found;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return found;
  std::string prefix = folder.back() == '/' ? folder : folder + "/";
  while (dirent* e = readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!MatchesWildcard(name, namePattern)) continue;
    FoundEntry entry{prefix + std::string(name), std::string(name), false};
    // The type in the entry saves a stat for most files; links and file systems that give no type
    // need one. A link to a folder therefore counts as a folder.
    entry.isFolder = e->d_type == DT_DIR ||
                     ((e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) && IsFolder(entry.path));
    found.push_back(std::move(entry));
  }
  return found;
}

std::vector<std::string> FindFiles(std::string_view pattern, std::string_view baseFolder) {
  std::vector<std::string> files;
  for (auto& e : FindEntries(pattern, baseFolder))
    if (!e.isFolder) files.push_back(std::move(e.path));
  return files;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link does not count as a file.
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace plq
