#pragma once
// Path handling for names that come from outside (scripts, catalogues, archives, INI values):
// "\" counts as a folder separator, and letter case may differ from the file system's.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plq {

// Every "\" becomes "/".
std::string ToNativeSeparators(std::string_view path);

// `path` with separators normalised and made whole against the current folder; empty stays
// empty. The scripts' commands resolve relative paths against a module's staging folder, so
// a folder typed relative to where plq started must not reach them as it was typed.
std::string WholePath(std::string_view path);

// The one name of a folder: made whole, its symbolic links followed and ".", ".." and
// repeated separators folded (as far as it exists; the rest folded by name), ending in "/".
// Every check, the journal and the locks of a run compare folders in this form.
std::string RealFolder(std::string_view folder);

// Finds an existing file or folder whose name differs from `path` only in letter case
// (each component matched without regard to case, exact matches preferred). Separators
// are normalised first. When nothing matches, returns the normalised path unchanged.
std::string ResolvePath(std::string_view path);

// The entry of `folder` whose name equals `name` without regard to case (the byte-wise
// smallest of several, so the choice is stable); empty when there is none.
std::string MatchNameNoCase(const std::string& folder, const std::string& name);

// A folder read once for many case-blind lookups (a command that copies thousands of new
// files into a large folder): it keeps a fingerprint of each name's upper case (Utf8Upper),
// and reads the folder again only for a name whose fingerprint it holds. Meant for a folder
// that does not change meanwhile.
class FolderNames {
 public:
  explicit FolderNames(std::string folder);
  // As MatchNameNoCase.
  std::string Match(const std::string& name) const;
  // Names made in the folder since it was read.
  void Add(const std::vector<std::string_view>& names);

 private:
  std::string folder_;
  std::vector<std::uint64_t> keys_;  // sorted
};

}  // namespace plq
