#include "uilib/file_util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/error.h"
#include "uilib/words.h"

namespace plq {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Removes everything inside `folder` (symbolic links are removed, never followed), then
// the folder itself. Single failures are ignored; the result says whether the folder is gone.
// Works with a list of pending folders instead of recursion: a tree may be very deep.
bool RemoveTree(const std::string& folder) {
  // Each folder is listed once; it is removed once everything below it has gone.
  std::vector<std::pair<std::string, bool>> pending{{folder, false}};
  while (!pending.empty()) {
    auto& [path, listed] = pending.back();
    if (listed) {
      rmdir(path.c_str());
      pending.pop_back();
      continue;
    }
    listed = true;
    const std::string current = path;  // `path` moves when the list grows
    std::unique_ptr<DIR, DirCloser> dir{opendir(current.c_str())};
    if (!dir) continue;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir.get())) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    }
    dir.reset();
    for (const std::string& name : names) {
      std::string child = current + "/" + name;
      struct stat st;
      if (lstat(child.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        pending.emplace_back(std::move(child), false);
      else
        unlink(child.c_str());
    }
  }
  return rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

// Parses "a.b.c.d$" at `p` (up to `end`): four numbers of at most 16 bits each.
bool ParseVersionRecord(const char* p, const char* end, FileVersion& v) {
  int parts[4];
  for (int i = 0; i < 4; ++i) {
    long value = 0;
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9' && p - start < 5) value = value * 10 + (*p++ - '0');
    if (p == start || value > 0xFFFF || p == end) return false;
    if (*p != (i < 3 ? '.' : '$')) return false;
    parts[i] = static_cast<int>(value);
    ++p;
  }
  v.major = parts[0];
  v.minor = parts[1];
  v.release = parts[2];
  v.build = parts[3];
  v.text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.release) + "." + std::to_string(v.build);
  return true;
}

}  // namespace

std::string PathWithSlash(std::string_view path) {
  std::string trimmed = TrimControl(path);
  if (trimmed.empty() || IsSeparator(trimmed.back())) return trimmed;
  return trimmed + "/";
}

bool DeleteFolder(std::string_view folder) {
  std::string path = TrimControl(folder);
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return true;
  if (path == "/") return false;  // never the root of the file system
  // A link to a folder is removed itself; its target is not touched.
  if (!S_ISDIR(st.st_mode)) return S_ISLNK(st.st_mode) ? unlink(path.c_str()) == 0 : true;
  return RemoveTree(path);
}

std::int64_t FileSize64(const std::string& fileName) {
  struct stat st;
  if (stat(fileName.c_str(), &st) != 0) throw OsError(errno, fileName);
  return static_cast<std::int64_t>(st.st_size);
}

FileVersion GetFileVersion(const std::string& fileName) {
  FileVersion version;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
  if (!file) return version;

  // The tag is assembled here so that this code's own text is no record.
  const std::string tag = std::string("$PLQ") + "VER:";
  constexpr size_t kMaxRecord = 8 + 4 * 5 + 4;
  std::vector<char> buffer(1 << 16);
  size_t kept = 0;  // bytes carried over from the previous chunk
  for (;;) {
    size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file.get());
    size_t size = kept + got;
    const char* begin = buffer.data();
    const char* end = begin + size;
    bool last = got == 0;
    // Records that start late in the chunk are looked at again with the next one.
    const char* limit = last ? end : end - std::min(size, kMaxRecord);
    for (const char* p = begin; p < limit;) {
      const char* hit = static_cast<const char*>(memmem(p, end - p, tag.data(), tag.size()));
      if (!hit || hit >= limit) break;
      if (ParseVersionRecord(hit + tag.size(), end, version)) return version;
      p = hit + 1;
    }
    if (last) return version;
    kept = end - limit;
    std::memmove(buffer.data(), limit, kept);
  }
}

std::string ProgramFileName() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw OsError(errno, "/proc/self/exe");
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace plq
