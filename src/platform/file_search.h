#pragma once
// Finding files the way the update's scripts and archives name them: wildcards, "\" as a
// separator, and letter case that may differ from the file system's.
#include <string>
#include <string_view>
#include <vector>

namespace plq {

// The text in lower case, for comparing names without regard to case (quick for ASCII).
std::string FoldCase(std::string_view s);

// Like ResolvePath, but for a path that is about to be written: the longest existing
// leading part is resolved without regard to case and the rest kept as it stands.
std::string ResolveForWrite(std::string_view path);

// Whether `name` matches `pattern` without regard to case: "*" matches any run of
// characters, "?" one character, and "*.*" every name (with or without a dot).
bool MatchesWildcard(std::string_view name, std::string_view pattern);

// One directory entry found by FindEntries.
struct FoundEntry {
  std::string path;  // the folder (as found) + "/" + name
  std::string name;  // the entry's name on disk
  bool isFolder = false;
};

// The entries of the pattern's folder whose names match its last component, in the order
// the file system returns them. The folder part is resolved without regard to case; a
// relative pattern is taken relative to `baseFolder`. A missing folder gives no entries.
std::vector<FoundEntry> FindEntries(std::string_view pattern, std::string_view baseFolder = {});

// The paths of the entries of FindEntries that are not folders.
std::vector<std::string> FindFiles(std::string_view pattern, std::string_view baseFolder = {});

// `path` ("\" counts as a separator) made absolute against `baseFolder` when relative.
std::string AbsoluteIn(std::string_view baseFolder, std::string_view path);

// True when the path names something that is not a folder.
bool FileExists(const std::string& path);

}  // namespace plq
