#include "restore/restore_point.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "journal/journal_record.h"
#include "platform/file_io.h"
#include "trust/signing.h"

namespace plq {

namespace {

constexpr const char* kMagic = "plq-restore";
// A manifest names every file a run touched: a run of 80 000 files stays far below this.
constexpr std::size_t kMaxManifestBytes = 256u << 20;

bool AllOf(std::string_view text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

template <class Number>
bool ToNumber(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

std::string Field(const std::string& text) {
  return text.empty() ? "-" : text;
}

// A SHA-256 in hex, or "-" for none.
bool ParseAfter(const std::string& text, std::string& after) {
  if (text == "-") {
    after.clear();
    return true;
  }
  if (text.size() != 64 || !AllOf(text, "0123456789abcdef")) return false;
  after = text;
  return true;
}

// A whole folder with "/" and no "." or ".." parts.
bool IsWholeFolder(const std::string& folder) {
  return folder.size() > 1 && folder.front() == '/' && folder.back() == '/' &&
         folder.find("/./") == std::string::npos && folder.find("/../") == std::string::npos &&
         folder.find("//") == std::string::npos;
}

// The root of `path`: the installation or the updater's folder (the longer of the two when
// they nest); empty when neither holds it.
std::string RootOf(const RestorePoint& p, const std::string& path) {
  std::string best;
  for (const std::string* root : {&p.installation, &p.updater})
    if (path.size() > root->size() && path.compare(0, root->size(), *root) == 0 &&
        root->size() > best.size())
      best = *root;
  return best;
}

void CheckPathText(const RestorePoint& p, const std::string& where, const std::string& path) {
  const std::string root = RootOf(p, path);
  if (root.empty())
    throw RestorePointDamaged(where, "a(z) " + path + " útvonal a telepítésen kívül van");
  const std::string rest = path.substr(root.size());
  if (!IsRegularRelativePath(rest))
    throw RestorePointDamaged(where, "a(z) " + path + " útvonal nem szabályos");
  // Nothing of the updater's own work: its restore points, its cache, staging and logs.
  if (root == p.updater)
    for (const char* work : {"restore/", "update/", "updtmp/", "updlog/"})
      if (rest.compare(0, std::string(work).size(), work) == 0 || rest + "/" == work)
        throw RestorePointDamaged(where, "a(z) " + path + " útvonal a frissítő saját mappája");
}

// A folder or file that plq made for itself: not a link, this user's, no one else's to
// write or (for a folder) to read.
void CheckOwn(const std::string& where, const std::string& path, bool folder) {
  if (const auto problem = ForeignEntry(path, folder, 077, 077))
    throw RestorePointDamaged(where, *problem);
}

// No folder on the way from the root to `path` is a link (or anything but a folder).
void CheckNoLinkOnTheWay(const RestorePoint& p, const std::string& where, const std::string& path) {
  const std::string root = RootOf(p, path);
  for (std::size_t slash = path.find('/', root.size()); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    struct stat st;
    const std::string folder = path.substr(0, slash);
    if (lstat(folder.c_str(), &st) != 0) return;  // below a missing folder nothing exists
    if (!S_ISDIR(st.st_mode))
      throw RestorePointDamaged(where, "a(z) " + path + " útvonal hivatkozáson át vezet");
  }
}

}  // namespace

RestorePointDamaged::RestorePointDamaged(const std::string& point, const std::string& why)
    : Error(point + ": " + why) {}

std::string RestorePointText(const RestorePoint& p) {
  std::string text = std::string(kMagic) + "\t" + std::to_string(kRestorePointFormat) + "\n";
  text += "installation\t" + EscapeField(p.installation) + "\n";
  text += "updater\t" + EscapeField(p.updater) + "\n";
  text += "created\t" + std::to_string(static_cast<long long>(p.created)) + "\n";
  for (const std::string& m : p.modules) text += "module\t" + EscapeField(m) + "\n";
  for (const HistoryValue& h : p.history)
    text += "history\t" + EscapeField(h.key) + "\t" + (h.present ? "1" : "0") + "\t" +
            EscapeField(h.value) + "\n";
  for (const RestoreEntry& e : p.entries) {
    switch (e.kind) {
      case RestoreEntry::Kind::Saved: {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(e.mode & 07777));
        text += "saved\t" + e.file + "\t" + mode + "\t" + std::to_string(e.mtimeSec) + "\t" +
                std::to_string(e.mtimeNsec) + "\t" + Field(e.after) + "\t" + EscapeField(e.path) +
                "\n";
        break;
      }
      case RestoreEntry::Kind::New:
        text += "new\t" + Field(e.after) + "\t" + EscapeField(e.path) + "\n";
        break;
      case RestoreEntry::Kind::Folder:
        text += "folder\t" + EscapeField(e.path) + "\n";
        break;
    }
  }
  return text + "end\n";
}

RestorePoint ParseRestorePoint(std::string_view text, const std::string& where) {
  RestorePoint p;
  const auto damaged = [&](const std::string& line) {
    return RestorePointDamaged(where, "sérült sor: " + line.substr(0, 24));
  };
  bool header = true, ended = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) throw damaged(std::string(text.substr(start)));
    const std::string line(text.substr(start, nl - start));
    start = nl + 1;
    if (ended) throw damaged(line);
    const std::vector<std::string> f = SplitRecordFields(line);
    if (header) {
      // A later format is not guessed at: it is another plq's.
      if (f.size() != 2 || f[0] != kMagic || f[1] != std::to_string(kRestorePointFormat))
        throw RestorePointDamaged(where, "ismeretlen formátum");
      header = false;
      continue;
    }
    const std::string& kind = f[0];
    if (kind == "installation" && f.size() == 2 && p.installation.empty()) {
      p.installation = UnescapeField(f[1]);
    } else if (kind == "updater" && f.size() == 2 && p.updater.empty()) {
      p.updater = UnescapeField(f[1]);
    } else if (kind == "created" && f.size() == 2) {
      long long t = 0;
      if (!ToNumber(f[1], t) || t < 0) throw damaged(line);
      p.created = static_cast<std::time_t>(t);
    } else if (kind == "module" && f.size() == 2) {
      p.modules.push_back(UnescapeField(f[1]));
    } else if (kind == "history" && f.size() == 4 && (f[2] == "0" || f[2] == "1")) {
      p.history.push_back({UnescapeField(f[1]), f[2] == "1", UnescapeField(f[3])});
    } else if (kind == "saved" && f.size() == 7) {
      RestoreEntry e;
      e.kind = RestoreEntry::Kind::Saved;
      unsigned mode = 0;
      if (!AllOf(f[1], "0123456789ps") || f[1].size() > 12 || !AllOf(f[2], "01234567") ||
          f[2].size() > 4 || !ToNumber(f[3], e.mtimeSec) || !ToNumber(f[4], e.mtimeNsec) ||
          e.mtimeNsec < 0 || e.mtimeNsec > 999999999 || !ParseAfter(f[5], e.after))
        throw damaged(line);
      std::from_chars(f[2].data(), f[2].data() + f[2].size(), mode, 8);
      e.file = f[1];
      e.mode = static_cast<mode_t>(mode);
      e.path = UnescapeField(f[6]);
      p.entries.push_back(std::move(e));
    } else if (kind == "new" && f.size() == 3) {
      RestoreEntry e;
      if (!ParseAfter(f[1], e.after)) throw damaged(line);
      e.path = UnescapeField(f[2]);
      p.entries.push_back(std::move(e));
    } else if (kind == "folder" && f.size() == 2) {
      RestoreEntry e;
      e.kind = RestoreEntry::Kind::Folder;
      e.path = UnescapeField(f[1]);
      p.entries.push_back(std::move(e));
    } else if (kind == "end" && f.size() == 1) {
      ended = true;
    } else {
      throw damaged(line);
    }
  }
  if (!ended) throw RestorePointDamaged(where, "a leírás csonka");
  if (!IsWholeFolder(p.installation) || !IsWholeFolder(p.updater))
    throw RestorePointDamaged(where, "sérült fejléc");
  for (const RestoreEntry& e : p.entries) CheckPathText(p, where, e.path);
  return p;
}

RestorePoint ReadRestorePoint(const std::string& folder, const std::string& installation,
                              const std::string& updater, const std::string& manifestName) {
  const std::string where = folder.substr(0, folder.size() - 1);
  CheckOwn(where, where, true);
  const std::string files = folder + kRestoreFilesFolder;
  const std::string manifest = folder + manifestName;
  CheckOwn(where, manifest, false);
  std::optional<std::string> text;
  try {
    text = ReadWholeFile(manifest, kMaxManifestBytes);
  } catch (const Error& e) {
    throw RestorePointDamaged(where, e.what());
  }
  if (!text) throw RestorePointDamaged(where, manifest + " nem olvasható");
  RestorePoint p = ParseRestorePoint(*text, where);
  if (p.installation != installation || p.updater != updater)
    throw RestorePointDamaged(where, "a pont egy másik telepítésé");
  p.folder = folder;
  p.id = where.substr(where.rfind('/') + 1);
  bool anySaved = false;
  for (const RestoreEntry& e : p.entries) {
    CheckNoLinkOnTheWay(p, where, e.path);
    if (e.kind != RestoreEntry::Kind::Saved) continue;
    anySaved = true;
    struct stat st;
    const std::string saved = files + "/" + e.file;
    if (lstat(saved.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw RestorePointDamaged(where, saved + " nem a frissítő saját állománya");
  }
  if (anySaved) CheckOwn(where, files, true);
  return p;
}

}  // namespace plq

namespace plq {

std::string InstalledState(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "";
    throw OsError(errno, path);
  }
  if (S_ISREG(st.st_mode)) return Sha256FileHex(path);
  if (S_ISDIR(st.st_mode)) return Sha256Hex("folder");
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return Sha256Hex("link:" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0));
  }
  return Sha256Hex("other");
}

}  // namespace plq
