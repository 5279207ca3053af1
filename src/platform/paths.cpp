#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/codepage.h"

namespace plq {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is missing still exists.
  return lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// A fingerprint of the name's upper case: names equal without regard to case have the same.
// Plain ASCII names, nearly all, are folded on the fly without a copy.
std::uint64_t UpperKey(std::string_view name) {
  constexpr std::uint64_t kStart = 0xcbf29ce484222325ULL;  // FNV-1a
  auto mix = [](std::uint64_t h, unsigned char c) { return (h ^ c) * 0x100000001b3ULL; };
  std::uint64_t h = kStart;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // The hash starts over on the upper case of the whole name, since a multi-byte letter cannot
      // be folded byte by byte.
      h = kStart;
      for (char u : Utf8Upper(name)) h = mix(h, static_cast<unsigned char>(u));
      return h;
    }
    h = mix(h, c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return h;
}

}  // namespace

std::string MatchNameNoCase(const std::string& folder, const std::string& name) {
  const std::string upper = Utf8Upper(name);
  std::string match;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  while (dirent* entry = dir ? readdir(dir.get()) : nullptr) {
    const std::string_view candidate = entry->d_name;
    // readdir has no fixed order, so the scan runs to the end. The cheap comparison comes first
    // and spares the folding of names that could not win.
    if ((match.empty() || candidate < match) && Utf8Upper(candidate) == upper) match = candidate;
  }
  return match;
}

FolderNames::FolderNames(std::string folder) : folder_(std::move(folder)) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder_.empty() ? "." : folder_.c_str()));
  while (dirent* entry = dir ? readdir(dir.get()) : nullptr)
    keys_.push_back(UpperKey(entry->d_name));
  std::sort(keys_.begin(), keys_.end());
}

void FolderNames::Add(const std::vector<std::string_view>& names) {
  const auto middle = static_cast<std::ptrdiff_t>(keys_.size());
  for (std::string_view name : names) keys_.push_back(UpperKey(name));
  std::sort(keys_.begin() + middle, keys_.end());
  std::inplace_merge(keys_.begin(), keys_.begin() + middle, keys_.end());
}

std::string FolderNames::Match(const std::string& name) const {
  // Names equal but for case share a key, so a miss is final. A hit may be a collision, so the
  // folder itself decides.
  if (!std::binary_search(keys_.begin(), keys_.end(), UpperKey(name))) return {};
  return MatchNameNoCase(folder_, name);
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

std::string RealFolder(std::string_view folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  std::string real =
      std::filesystem::weakly_canonical(std::filesystem::absolute(ToNativeSeparators(folder)), ec)
          .string();
  // When the links cannot be resolved, the path is folded by its text alone.
  if (ec) real = std::filesystem::absolute(ToNativeSeparators(folder)).lexically_normal().string();
  if (real.empty() || real.back() != '/') real += '/';
  return real;
}

// With docs/read.me on disk, "Docs\READ.me" becomes "Docs/READ.me", then "docs", then
// "docs/read.me".
std::string ResolvePath(std::string_view path) {
  const std::string native = ToNativeSeparators(path);
  // Nothing longer than the system's limit can be reached by name; walking its components
  // would only cost time.
  if (native.empty() || native.size() >= PATH_MAX || Exists(native)) return native;

  // A relative path starts empty, which MatchNameNoCase reads as the current folder, so the result
  // stays relative.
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
    // One component without a match discards the matches made before it.
    if (match.empty()) return native;
    resolved = prefix + match;
  }
  if (native.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

}  // namespace plq
