/*
 * Writes a restore point as manifest text, reads such text back line by line under strict checks,
 * and reduces what lies at a path to a SHA-256. The append functions and RestorePointParser::Line
 * are two halves of one format, so a change to one needs the other. ScanRestorePoint is the way in
 * from disk: it checks the point's folder and manifest, feeds the text to the parser in pieces,
 * and adds file system checks before an entry reaches the caller's sink. ReadRestorePoint is that
 * scan with a collecting sink; ParseRestorePoint collects from text alone, without the scan's
 * checks.
 */
#include "restore/restore_point.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>

#include "journal/journal_record.h"
#include "platform/file_io.h"
#include "trust/signing.h"

namespace plq {

namespace {

constexpr const char* kMagic = "plq-restore";
// A manifest names every file a run touched: a run of 80 000 files stays far below this.
constexpr std::size_t kMaxManifestBytes = 256u << 20;

// An empty text fails too, so a field left blank is not taken for a valid name or mode.
bool AllOf(std::string_view text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// The whole text must be one number in the range of `Number`: "12x", an empty text and an
// overflowing value all fail. A minus sign passes for signed types, so callers that need a value
// from zero up test that themselves.
template <class Number>
bool ToNumber(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

// A manifest line's tab-separated fields, seen in place (no line has more than seven; any
// beyond the eighth are not told apart).
class LineFields {
 public:
  // Splits at each tab, keeping empty fields: "new", tab, "-", tab, "/a/b" gives three. A line
  // with eight fields or more stops at eight, a count that no record has, so Line refuses it.
  explicit LineFields(std::string_view line) {
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      // With no further tab the count passed is npos, which takes the rest of the line.
      fields_[count_++] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
      if (tab == std::string_view::npos || count_ == fields_.size()) return;
      start = tab + 1;
    }
  }
  std::size_t size() const { return count_; }
  // A view into the line given to the constructor, good just as long as that line; Unescaped makes
  // a string of its own, which an entry can keep.
  std::string_view operator[](std::size_t i) const { return fields_[i]; }
  std::string Unescaped(std::size_t i) const { return UnescapeField(std::string(fields_[i])); }

 private:
  std::array<std::string_view, 8> fields_;
  std::size_t count_ = 0;
};

// A whole folder with "/" and no "." or ".." parts.
bool IsWholeFolder(const std::string& folder) {
  // The closing "/" matters to RootOf: its plain prefix comparison then ends at a folder border,
  // so "/opt/app/" does not hold "/opt/application/x". The size test refuses "/" itself as a root.
  return folder.size() > 1 && folder.front() == '/' && folder.back() == '/' &&
         folder.find("/./") == std::string::npos && folder.find("/../") == std::string::npos &&
         folder.find("//") == std::string::npos;
}

// The root of `path`: the installation or the updater's folder (the longer of the two when
// they nest); null when neither holds it.
const std::string* RootOf(const RestorePoint& p, const std::string& path) {
  // The longer root decides which rules apply. With "/opt/app/" and the updater in
  // "/opt/app/upd/", the path "/opt/app/upd/update/x" belongs to the updater, and CheckPathText
  // sees "update/x" and refuses it. The root itself is no path below it, hence the strict size
  // test.
  const std::string* best = nullptr;
  for (const std::string* root : {&p.installation, &p.updater})
    if (path.size() > root->size() && path.compare(0, root->size(), *root) == 0 &&
        (!best || root->size() > best->size()))
      best = root;
  return best;
}

// Judges the text alone, before the disk is looked at. A work folder is refused both by its
// contents and by its own name: "update/x" and "update" fail, while "updates/x" passes.
void CheckPathText(const RestorePoint& p, const std::string& where, const std::string& path) {
  const std::string* found = RootOf(p, path);
  if (!found) throw RestorePointDamaged(where, "a(z) " + path + " útvonal a telepítésen kívül van");
  const std::string& root = *found;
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
// `checked`: a folder whose whole way was found sound for an entry before (entries of one
// folder follow each other), so its way is looked at once per run of them.
void CheckNoLinkOnTheWay(const RestorePoint& p, const std::string& where, const std::string& path,
                         std::string& checked) {
  // The last part of the path is not looked at here, since an entry may rightly be a link; just
  // the folders above it count.
  const std::size_t last = path.rfind('/');
  if (!checked.empty() && path.compare(0, last, checked) == 0 && checked.size() == last) return;
  const std::size_t rootSize = RootOf(p, path)->size();  // CheckPathText found one
  // Starts behind the root, so the root's own parts are not tested. For the root "/opt/app/" and
  // "/opt/app/lib/x/a" it looks at "/opt/app/lib", then "/opt/app/lib/x".
  for (std::size_t slash = path.find('/', rootSize); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    struct stat st;
    const std::string folder = path.substr(0, slash);
    // lstat looks at the name itself; stat would follow a link to a folder and hide it. This early
    // return leaves `checked` as it was, so the next entry of the folder is looked at afresh.
    if (lstat(folder.c_str(), &st) != 0) return;  // below a missing folder nothing exists
    if (!S_ISDIR(st.st_mode))
      throw RestorePointDamaged(where, "a(z) " + path + " útvonal hivatkozáson át vezet");
  }
  checked = path.substr(0, last);
}

}  // namespace

RestorePointDamaged::RestorePointDamaged(const std::string& point, const std::string& why)
    : Error(point + ": " + why) {}

FileState& FileState::operator=(std::string_view hex) {
  // "" becomes the manifest's "-", so what Hex() returns for nothing can be assigned back.
  if (!FromField(hex.empty() ? "-" : hex, *this)) throw Error("nem SHA-256: " + std::string(hex));
  return *this;
}

namespace {

// The value of each lower-case hex digit; -1 for any other byte.
constexpr std::array<signed char, 256> kHexValue = [] {
  // Filled with -1 first, so that a byte that is no digit differs from '0', whose value is 0.
  std::array<signed char, 256> value{};
  value.fill(-1);
  for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<signed char>(c - 'a' + 10);
  return value;
}();

}  // namespace

bool FileState::FromField(std::string_view field, FileState& state) {
  if (field == "-") {
    // Clears the digest as well as the flag: the defaulted == compares both, and two states of
    // nothing must be equal.
    state = FileState();
    return true;
  }
  if (field.size() != 2 * state.digest_.size()) return false;
  int bad = 0;
  for (std::size_t i = 0; i < state.digest_.size(); ++i) {
    // The cast to unsigned char keeps bytes above 127 from becoming a negative index. "4f" gives 4
    // and 15, stored as 4 * 16 + 15 = 79.
    const int high = kHexValue[static_cast<unsigned char>(field[2 * i])];
    const int low = kHexValue[static_cast<unsigned char>(field[2 * i + 1])];
    bad |= high | low;  // negative once any digit is not one
    state.digest_[i] = static_cast<unsigned char>(high * 16 + low);
  }
  if (bad < 0) return false;
  state.present_ = true;
  return true;
}

std::string FileState::Hex() const {
  if (!present_) return "";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest_.size());
  for (unsigned char b : digest_) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

namespace {

// The counterpart of FileState::FromField: nothing must be written as "-", because that reader
// refuses an empty field.
void AppendState(std::string& out, const FileState& state) {
  if (state.empty())
    out += '-';
  else
    out += state.Hex();
}

}  // namespace

// The parser takes these lines in any order after the first, but all of them must come before the
// first entry, whose path is judged against the two folders.
void AppendManifestHead(std::string& out, const RestorePoint& p) {
  out += std::string(kMagic) + "\t" + std::to_string(kRestorePointFormat) + "\n";
  out += "installation\t" + EscapeField(p.installation) + "\n";
  out += "updater\t" + EscapeField(p.updater) + "\n";
  out += "created\t" + std::to_string(static_cast<long long>(p.created)) + "\n";
  for (const std::string& m : p.modules) out += "module\t" + EscapeField(m) + "\n";
  for (const HistoryValue& h : p.history)
    out += "history\t" + EscapeField(h.key) + "\t" + (h.present ? "1" : "0") + "\t" +
           EscapeField(h.value) + "\n";
}

void AppendManifestEntry(std::string& out, const RestoreEntry& e) {
  switch (e.kind) {
    case RestoreEntry::Kind::Saved: {
      // Room enough: at most 4 octal digits, two numbers of up to 20 characters, 4 tabs and the
      // final zero make 49. The mask drops the file type bits, so 0100644 is written as 644,
      // within the four digits the parser accepts.
      char numbers[64];
      std::snprintf(numbers, sizeof numbers, "\t%o\t%lld\t%ld\t",
                    static_cast<unsigned>(e.mode & 07777), static_cast<long long>(e.mtimeSec),
                    e.mtimeNsec);
      out += "saved\t";
      // Written without escaping: the parser takes a name of digits, "p" and "s" alone, at most 12
      // characters.
      out += e.file;
      out += numbers;
      break;
    }
    case RestoreEntry::Kind::New:
      out += "new\t";
      break;
    case RestoreEntry::Kind::Folder:
      out += "folder\t" + EscapeField(e.path) + "\n";
      return;
  }
  AppendState(out, e.after);
  out += '\t';
  out += EscapeField(e.path);
  out += '\n';
}

std::string RestorePointText(const RestorePoint& p) {
  std::string text;
  AppendManifestHead(text, p);
  for (const RestoreEntry& e : p.entries) AppendManifestEntry(text, e);
  // The end line proves the text whole; a manifest cut short before it is refused by End().
  return text += kManifestEnd;
}

RestorePointParser::RestorePointParser(std::string where, RestoreEntrySink entry)
    : where_(std::move(where)), entry_(std::move(entry)) {}

// A piece may stop anywhere in a line. "new", tab, "-" in one piece waits in `partial_` until a
// later piece brings the rest and its newline.
void RestorePointParser::Feed(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t nl = piece.find('\n');
    if (nl == std::string_view::npos) {
      partial_.append(piece);
      return;
    }
    partial_.append(piece.substr(0, nl));
    piece.remove_prefix(nl + 1);
    Line(partial_);
    partial_.clear();
  }
}

void RestorePointParser::Line(const std::string& line) {
  RestorePoint& p = point_;
  const auto damaged = [&] {
    return RestorePointDamaged(where_, "sérült sor: " + line.substr(0, 24));
  };
  // Comes before the line is split, so anything after "end", even an empty line, is damage.
  if (ended_) throw damaged();
  const LineFields f(line);
  if (head_) {
    // A later format is not guessed at: it is another plq's.
    if (f.size() != 2 || f[0] != kMagic || f[1] != std::to_string(kRestorePointFormat))
      throw RestorePointDamaged(where_, "ismeretlen formátum");
    head_ = false;
    return;
  }
  const std::string_view kind = f[0];
  // Starts as Kind::New, which is why the "new" branch sets no kind.
  RestoreEntry e;
  if (kind == "saved" && f.size() == 7) {
    e.kind = RestoreEntry::Kind::Saved;
    unsigned mode = 0;
    // The allowed characters include no "/" or ".", so the name cannot lead out of the files
    // folder when ScanRestorePoint joins the two. The seconds may be negative, for times before
    // 1970; the nanoseconds must stay below one second.
    if (!AllOf(f[1], "0123456789ps") || f[1].size() > 12 || !AllOf(f[2], "01234567") ||
        f[2].size() > 4 || !ToNumber(f[3], e.mtimeSec) || !ToNumber(f[4], e.mtimeNsec) ||
        e.mtimeNsec < 0 || e.mtimeNsec > 999999999 || !FileState::FromField(f[5], e.after))
      throw damaged();
    // Cannot fail here: the text was found to be one to four octal digits, at most 07777.
    std::from_chars(f[2].data(), f[2].data() + f[2].size(), mode, 8);
    e.file = std::string(f[1]);
    e.mode = static_cast<mode_t>(mode);
    e.path = f.Unescaped(6);
  } else if (kind == "new" && f.size() == 3) {
    if (!FileState::FromField(f[1], e.after)) throw damaged();
    e.path = f.Unescaped(2);
  } else if (kind == "folder" && f.size() == 2) {
    e.kind = RestoreEntry::Kind::Folder;
    e.path = f.Unescaped(1);
  } else if (kind == "end" && f.size() == 1) {
    // Accepted straight after the head too, for a point without entries. The head's folders have
    // then not been checked, so End() does it.
    ended_ = true;
    return;
  } else if (inEntries_) {
    throw damaged();  // the head is over
  } else if (kind == "installation" && f.size() == 2 && p.installation.empty()) {
    // A second "installation" line finds the field filled, matches no branch and ends as damage;
    // "updater" works alike.
    p.installation = f.Unescaped(1);
    return;
  } else if (kind == "updater" && f.size() == 2 && p.updater.empty()) {
    p.updater = f.Unescaped(1);
    return;
  } else if (kind == "created" && f.size() == 2) {
    long long t = 0;
    if (!ToNumber(f[1], t) || t < 0) throw damaged();
    p.created = static_cast<std::time_t>(t);
    return;
  } else if (kind == "module" && f.size() == 2) {
    p.modules.push_back(f.Unescaped(1));
    return;
  } else if (kind == "history" && f.size() == 4 && (f[2] == "0" || f[2] == "1")) {
    p.history.push_back({f.Unescaped(1), f[2] == "1", f.Unescaped(3)});
    return;
  } else {
    throw damaged();
  }
  // An entry: its path is judged against the head, whole by now.
  if (!inEntries_ && (!IsWholeFolder(p.installation) || !IsWholeFolder(p.updater)))
    throw RestorePointDamaged(where_, "sérült fejléc");
  // From here on head lines are refused, so the folders that the paths were judged against cannot
  // change between entries.
  inEntries_ = true;
  CheckPathText(p, where_, e.path);
  // Saved and new entries both count as files.
  ++(e.kind == RestoreEntry::Kind::Folder ? p.folders : p.files);
  // The sink may move the entry's contents out, as the collecting ones do: the entry is finished
  // with here. Without a sink, entries are still checked and counted.
  if (entry_) entry_(p, e);
}

// Ends the parser's use, since the point is moved out. A last line without its newline is still in
// `partial_` and counts as damage, even if it reads "end".
RestorePoint RestorePointParser::End() {
  if (!partial_.empty()) throw RestorePointDamaged(where_, "sérült sor: " + partial_.substr(0, 24));
  if (!ended_) throw RestorePointDamaged(where_, "a leírás csonka");
  if (!IsWholeFolder(point_.installation) || !IsWholeFolder(point_.updater))
    throw RestorePointDamaged(where_, "sérült fejléc");
  return std::move(point_);
}

RestorePoint ParseRestorePoint(std::string_view text, const std::string& where) {
  std::vector<RestoreEntry> entries;
  RestorePointParser parser(
      where, [&](const RestorePoint&, RestoreEntry& e) { entries.push_back(std::move(e)); });
  parser.Feed(text);
  RestorePoint p = parser.End();
  // Gathered apart and put in at the end, because the parser's own point holds just the head and
  // the counts. The id and folder stay empty: text alone does not tell them.
  p.entries = std::move(entries);
  return p;
}

RestorePoint ReadRestorePoint(const std::string& folder, const std::string& installation,
                              const std::string& updater, const std::string& manifestName) {
  std::vector<RestoreEntry> entries;
  RestorePoint p = ScanRestorePoint(
      folder, installation, updater, manifestName,
      [&](const RestorePoint&, RestoreEntry& e) { entries.push_back(std::move(e)); });
  p.entries = std::move(entries);
  return p;
}

RestorePoint ScanRestorePoint(const std::string& folder, const std::string& installation,
                              const std::string& updater, const std::string& manifestName,
                              const RestoreEntrySink& entry) {
  // Without the closing "/", since a link's name with a slash behind it resolves to the folder it
  // points to and would not show as a link. The same text names the point in messages and yields
  // its id.
  const std::string where = folder.substr(0, folder.size() - 1);
  CheckOwn(where, where, true);
  const std::string files = folder + kRestoreFilesFolder;
  const std::string manifest = folder + manifestName;
  CheckOwn(where, manifest, false);
  // Runs at the first entry, before the sink sees anything of another installation's point, and
  // once more after End() for a manifest without entries.
  const auto otherInstallation = [&](const RestorePoint& head) {
    if (head.installation != installation || head.updater != updater)
      throw RestorePointDamaged(where, "a pont egy másik telepítésé");
  };
  bool headChecked = false, anySaved = false;
  std::string checkedFolder;
  // Entries reach the sink while later lines are still unread, so a scan can throw after some were
  // handed over. A sink must not act for good on an entry before the scan has returned.
  RestorePointParser parser(where, [&](const RestorePoint& head, RestoreEntry& e) {
    if (!headChecked) otherInstallation(head);
    headChecked = true;
    CheckNoLinkOnTheWay(head, where, e.path, checkedFolder);
    if (e.kind == RestoreEntry::Kind::Saved) {
      // Looked at once, at the first saved entry; a point that only records new files and folders
      // needs no files folder.
      if (!anySaved) CheckOwn(where, files, true);
      anySaved = true;
      struct stat st;
      const std::string saved = files + "/" + e.file;
      if (lstat(saved.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw RestorePointDamaged(where, saved + " nem a frissítő saját állománya");
    }
    if (entry) entry(head, e);
  });
  // Only the reading's own failures make the point damaged; what the sink throws is its own.
  const auto damaged = [&](const Error& e) { return RestorePointDamaged(where, e.what()); };
  // Held as an optional so that opening can stand in its own try block while the file stays open
  // for the loop below.
  std::optional<ReadOnlyFile> file;
  try {
    file.emplace(manifest);
  } catch (const Error& e) {
    throw damaged(e);
  }
  std::vector<char> buffer(std::size_t{1} << 16);
  for (std::uint64_t at = 0;;) {
    std::size_t n = 0;
    try {
      n = file->ReadAt(buffer.data(), buffer.size(), at);
    } catch (const Error& e) {
      throw damaged(e);
    }
    if (n == 0) break;
    at += n;
    // Counts the bytes actually read and stops before the parser gets the piece that passes the
    // limit of 268435456 bytes.
    if (at > kMaxManifestBytes)
      throw RestorePointDamaged(where, "Az állomány túl nagy: " + manifest + " (legfeljebb " +
                                           std::to_string(kMaxManifestBytes) + " byte)");
    parser.Feed(std::string_view(buffer.data(), n));
  }
  RestorePoint p = parser.End();
  otherInstallation(p);
  p.folder = folder;
  // "/u/restore/0007/" gives the id "0007". `bytes` is not filled in here and stays 0.
  p.id = where.substr(where.rfind('/') + 1);
  return p;
}

}  // namespace plq

namespace plq {

FileState InstalledState(const std::string& path) {
  struct stat st;
  FileState state;
  if (lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a part of the way is no folder, so nothing can lie at the path. Other
    // errors throw, lest a path that could not be looked at pass for an empty one.
    if (errno == ENOENT || errno == ENOTDIR) return state;
    throw OsError(errno, path);
  }
  if (S_ISREG(st.st_mode)) {
    state = Sha256FileHex(path);
  } else if (S_ISDIR(st.st_mode)) {
    // One fixed text for folders: the state tells that a folder is there, not what is in it.
    state = Sha256Hex("folder");
  } else if (S_ISLNK(st.st_mode)) {
    char target[4096];
    // readlink writes no final zero, so the target is built from the length returned. The link is
    // recorded by its target's text, not by the content it leads to.
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    state = Sha256Hex("link:" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0));
  } else {
    state = Sha256Hex("other");
  }
  return state;
}

}  // namespace plq
