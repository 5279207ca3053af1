#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "platform/codepage.h"

namespace plq {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

FolderNames NamesNoCase(const std::string& folder) {
  FolderNames names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  while (dirent* entry = dir ? readdir(dir.get()) : nullptr) {
    std::string name = entry->d_name;
    auto [it, added] = names.try_emplace(Utf8Upper(name), name);
    if (!added && name < it->second) it->second = std::move(name);
  }
  return names;
}

std::string MatchNameNoCase(const std::string& folder, const std::string& name) {
  const FolderNames names = NamesNoCase(folder);
  auto it = names.find(Utf8Upper(name));
  return it == names.end() ? std::string() : it->second;
}

std::string ToNativeSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string WholePath(std::string_view path) {
  if (path.empty()) return {};
  return std::filesystem::absolute(ToNativeSeparators(path)).string();
}

std::string ResolvePath(std::string_view path) {
  const std::string native = ToNativeSeparators(path);
  // Nothing longer than the system's limit can be reached by name; walking its components
  // would only cost time.
  if (native.empty() || native.size() >= PATH_MAX || Exists(native)) return native;

  std::string resolved = native[0] == '/' ? "/" : "";
  for (size_t start = 0; start < native.size();) {
    size_t slash = native.find('/', start);
    if (slash == std::string::npos) slash = native.size();
    const std::string part = native.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    const std::string prefix =
        resolved.empty() || resolved.back() == '/' ? resolved : resolved + "/";
    if (part == "." || part == ".." || Exists(prefix + part)) {
      resolved = prefix + part;
      continue;
    }
    const std::string match = MatchNameNoCase(resolved, part);
    if (match.empty()) return native;
    resolved = prefix + match;
  }
  if (native.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

}  // namespace plq
