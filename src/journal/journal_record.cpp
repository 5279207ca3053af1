/*
 * Writes and reads the text record of a run's changes, and refuses a record that does not hold
 * together with the disk. Writing turns an entry into one escaped, tab-separated line. Reading
 * first checks the folder's and the record's ownership, then parses the header and each whole
 * line, checks each path before it is stored, and last compares the saved originals with the full
 * list of entries. Damage is thrown as JournalDamaged, while a missing record or header gives
 * nullopt.
 */
#include "journal/journal_record.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/file_io.h"
#include "platform/reserved_names.h"

namespace plq {

namespace {

constexpr const char* kMagic = "plq-journal";
constexpr const char* kRecord = "record";
constexpr std::size_t kTokenBytes = 16;

// An empty field fails, so a number, mode, identity or token cannot be left blank.
bool AllOf(const std::string& text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// A folder or file that plq made for itself: not a link, owned by this process's user, no
// one else's to write or (for the folder) to read.
void CheckOwn(const std::string& journalDir, const std::string& path, bool folder) {
  if (const auto problem = ForeignEntry(path, folder, 077, 022))
    throw JournalDamaged(journalDir, *problem);
}

// A path the journal of `root` may act on: whole, below `root`, none of its components
// ".", "..", empty or one of plq's own names, and no link on the way that leads out of it.
void CheckPath(const std::string& journalDir, const std::string& root, const std::string& path) {
  // `root` must end with "/" for the prefix test to respect component borders: with "/opt/x/", the
  // path "/opt/xy/f" is refused.
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
    throw JournalDamaged(journalDir, "a(z) " + path + " útvonal a védett mappán kívül van");
  const std::string rest = path.substr(root.size());
  // Every component before any folder is looked at: a missing folder on the way ends the
  // look for links, and must not let a ".." behind it through.
  if (!IsRegularRelativePath(rest))
    throw JournalDamaged(journalDir, "a(z) " + path + " útvonal nem szabályos");
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rest.find('/', start);
    // The last component is not looked at here: a link there is the entry itself, not a step on
    // the way to it.
    if (slash == std::string::npos) return;
    struct stat st;
    const std::string folder = root + rest.substr(0, slash);
    if (lstat(folder.c_str(), &st) != 0) return;  // below a missing folder nothing exists
    if (!S_ISDIR(st.st_mode)) {
      // A link that does not resolve, or a plain file in a folder's place, leaves `target` empty
      // and is refused below. The added slash makes the comparison with `root` end at a component
      // border; a link to `root` itself is refused as well, as it is not longer.
      char* real = S_ISLNK(st.st_mode) ? realpath(folder.c_str(), nullptr) : nullptr;
      const std::string target = real ? std::string(real) + "/" : "";
      free(real);
      if (target.size() <= root.size() || target.compare(0, root.size(), root) != 0)
        throw JournalDamaged(journalDir, "a(z) " + path + " útvonal hivatkozáson át kivezet");
    }
    start = slash + 1;
  }
}

// The saved originals still there are files the journal owns: plain files, owned by plq's
// user (or by the protected folder's owner, whose files the links keep), with no names but
// the journal's and those the record itself names (the original's own until the run changed
// it, or the backup name it was renamed to). A hard link of a file elsewhere would be
// renamed into place and join the two files.
void CheckSaved(const std::string& journalDir, const std::string& root,
                const JournalEntries& entries) {
  struct stat folder;
  const bool folderKnown = lstat(root.c_str(), &folder) == 0;
  // The files the record names as they stand now, by inode, each path once.
  std::vector<std::pair<dev_t, ino_t>> named;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    struct stat st;
    // Two entries for one path would count its inode twice and falsify the link count expected
    // below, so only the first counts.
    if (entries.IsFirstFor(i) && lstat(entries[i].path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      named.emplace_back(st.st_dev, st.st_ino);
  }
  std::sort(named.begin(), named.end());
  for (const JournalEntry& e : entries) {
    if (e.kind != JournalEntry::Kind::Saved) continue;
    struct stat st;
    const std::string saved = journalDir + "/" + e.number;
    if (lstat(saved.c_str(), &st) != 0) continue;
    // The width of the range is the number of recorded paths that are now names of this inode. An
    // original still hard linked to its saved file gives 1, so st_nlink must be 2; once the
    // original is replaced by another file, it gives 0 and must be 1.
    const auto same = std::equal_range(named.begin(), named.end(), std::pair(st.st_dev, st.st_ino));
    if (!S_ISREG(st.st_mode) ||
        (st.st_uid != geteuid() && (!folderKnown || st.st_uid != folder.st_uid)) ||
        st.st_nlink != 1 + static_cast<nlink_t>(same.second - same.first))
      throw JournalDamaged(journalDir, saved + " nem a frissítő saját állománya");
  }
}

JournalEntry ParseEntry(const std::string& journalDir, const std::string& root,
                        const std::vector<std::string>& f) {
  JournalEntry e;
  // f[0] exists even for an empty line, as SplitRecordFields returns at least one field. The
  // message quotes at most 16 bytes of it.
  if (!ParseRecordFields(f, e))
    throw JournalDamaged(journalDir, "sérült sor: " + f[0].substr(0, 16));
  CheckPath(journalDir, root, e.path);
  return e;
}

}  // namespace

// Backslashes are doubled so that a name holding a real backslash and "n" reads back as those two
// characters, not as a line break.
std::string EscapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::string UnescapeField(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it stands. Before a
    // character other than "n" or "t" it is dropped, which also turns a doubled one back into one.
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> SplitRecordFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    auto tab = line.find('\t', start);
    // Without a further tab the length is huge and substr stops at the end of the line. Empty
    // fields are kept: "new" and a tab give two fields, the second empty.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Checks come before the first assignment in each branch, so `e` is unchanged when this returns
// false. Fields a kind does not use are left alone too; callers pass a fresh entry. The path is
// only unescaped here, not checked.
bool ParseRecordFields(const std::vector<std::string>& f, JournalEntry& e) {
  if (f[0] == "saved" && f.size() == 5) {
    // The length limits keep values in range: a mode of four octal digits is at most 7777, which
    // is as much as AppendRecordLine writes.
    if (!AllOf(f[1], "0123456789") || f[1].size() > 9 || !AllOf(f[2], "01234567") ||
        f[2].size() > 4 || !AllOf(f[3], "0123456789:"))
      return false;
    e.kind = JournalEntry::Kind::Saved;
    e.number = f[1];
    e.mode = static_cast<mode_t>(std::strtoul(f[2].c_str(), nullptr, 8));
    e.identity = f[3];
    e.path = UnescapeField(f[4]);
  } else if (f[0] == "removed" && f.size() == 3) {
    if (!AllOf(f[1], "01234567") || f[1].size() > 4) return false;
    e.kind = JournalEntry::Kind::Removed;
    e.mode = static_cast<mode_t>(std::strtoul(f[1].c_str(), nullptr, 8));
    e.path = UnescapeField(f[2]);
  } else if ((f[0] == "new" || f[0] == "folder") && f.size() == 2) {
    e.kind = f[0] == "new" ? JournalEntry::Kind::New : JournalEntry::Kind::Folder;
    e.path = UnescapeField(f[1]);
  } else {
    return false;
  }
  return true;
}

bool IsRegularRelativePath(const std::string& rest) {
  for (std::size_t start = 0;;) {
    const std::size_t slash = rest.find('/', start);
    const std::string part = rest.substr(start, slash - start);
    // A leading, doubled or trailing slash shows up as an empty component, so "/a", "a//b" and
    // "a/" all fail, as does an empty `rest`.
    if (part.empty() || part == "." || part == ".." || IsReservedName(part)) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

JournalDamaged::JournalDamaged(const std::string& journalDir, const std::string& why)
    : Error(journalDir + ": " + why), journal_(journalDir) {}

std::string NewJournalToken() {
  unsigned char bytes[kTokenBytes];
  std::size_t done = 0;
  while (done < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from `done` until the buffer is full.
    const ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno, "getrandom");
    }
    done += static_cast<std::size_t>(n);
  }
  std::string token;
  // Two digits and the terminator; 16 bytes give the 32 lower-case hex characters the header check
  // demands.
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

std::string FileIdentity(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";
  return FileIdentity(st);
}

std::optional<std::string> ForeignEntry(const std::string& path, bool folder, mode_t othersFolder,
                                        mode_t othersFile) {
  struct stat st;
  // lstat does not follow links, so a link fails the type test below even when it points to a
  // suitable file or folder.
  if (lstat(path.c_str(), &st) != 0) return path + " nem olvasható";
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return path + " nem a frissítő saját " + (folder ? "mappája" : "állománya");
  if (st.st_uid != geteuid() || (st.st_mode & (folder ? othersFolder : othersFile)) != 0)
    return path + " tulajdonosa vagy jogosultsága idegen";
  return std::nullopt;
}

std::string FileIdentity(const struct stat& st) {
  // Large enough: seven numbers of at most 20 characters, six colons and the terminator need 147
  // bytes.
  char text[160];
  std::snprintf(text, sizeof text, "%llu:%llu:%lld:%lld:%ld:%lld:%ld",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  return text;
}

std::string RecordHeader(bool primary, const std::string& partner, const std::string& token) {
  // The partner is a path and needs escaping; the token is plain hex and does not.
  return std::string(kMagic) + "\t" + (primary ? "primary" : "secondary") + "\t" +
         EscapeField(partner) + "\t" + token + "\n";
}

std::string RecordLine(const JournalEntry& e) {
  std::string line;
  AppendRecordLine(line, e);
  return line;
}

void AppendRecordLine(std::string& out, const JournalEntry& e, std::size_t pathFrom) {
  char mode[16];
  // Masks off the file type bits: 0100644 is written as "644".
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(e.mode & 07777));
  switch (e.kind) {
    case JournalEntry::Kind::Saved:
      out.append("saved\t").append(e.number).append("\t").append(mode).append("\t");
      out.append(e.identity).append("\t");
      break;
    case JournalEntry::Kind::New:
      out += "new\t";
      break;
    case JournalEntry::Kind::Folder:
      out += "folder\t";
      break;
    case JournalEntry::Kind::Removed:
      out.append("removed\t").append(mode).append("\t");
      break;
  }
  // The path goes last and holds no raw tab after escaping, so JournalEntries can find it behind
  // the last tab. The min keeps substr from throwing when `pathFrom` exceeds the path's length;
  // the field is then empty.
  out += EscapeField(e.path.substr(std::min(pathFrom, e.path.size())));
  out += '\n';
}

void MakeJournalFolder(const std::string& journalDir) {
  if (mkdir(journalDir.c_str(), 0700) != 0) throw OsError(errno, journalDir);
  // The process's umask may have taken bits the check at the next start expects.
  if (chmod(journalDir.c_str(), 0700) != 0) throw OsError(errno, journalDir);
}

std::optional<JournalRecord> ReadJournalRecord(const std::string& journalDir,
                                               const std::string& root) {
  CheckOwn(journalDir, journalDir, true);
  const std::string recordPath = journalDir + "/" + kRecord;
  struct stat st;
  // Only a record that does not exist counts as missing. After another lstat error CheckOwn looks
  // again and throws if it still cannot read the status.
  if (lstat(recordPath.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  CheckOwn(journalDir, recordPath, false);
  std::optional<std::string> bytes;
  try {
    bytes = ReadWholeFile(recordPath);
  } catch (const OsError& e) {
    throw JournalDamaged(journalDir, e.what());
  }
  if (!bytes) return std::nullopt;
  JournalRecord record;
  // Given `root` before the first Add, so that the entries are stored without that prefix.
  record.entries = JournalEntries(root);
  bool header = true;
  std::size_t start = 0;
  for (auto nl = bytes->find('\n'); nl != std::string::npos; nl = bytes->find('\n', start)) {
    auto fields = SplitRecordFields(bytes->substr(start, nl - start));
    // Moved on before the header's `continue`, because the loop's next search starts from here.
    start = nl + 1;
    if (header) {
      if (fields.size() != 4 || fields[0] != kMagic ||
          (fields[1] != "primary" && fields[1] != "secondary") ||
          !AllOf(fields[3], "0123456789abcdef") || fields[3].size() != 2 * kTokenBytes)
        throw JournalDamaged(journalDir, "sérült fejléc");
      record.primary = fields[1] == "primary";
      record.partner = UnescapeField(fields[2]);
      record.token = fields[3];
      // Must be absolute and end with "/", since callers append names to it directly and compare
      // it with folder paths.
      if (record.partner.empty() || record.partner.front() != '/' || record.partner.back() != '/')
        throw JournalDamaged(journalDir, "sérült fejléc");
      header = false;
      continue;
    }
    // ParseEntry has already refused paths outside `root`, so damage surfaces as JournalDamaged
    // and not as Add's std::invalid_argument.
    record.entries.Add(ParseEntry(journalDir, root, fields));
  }
  if (header) return std::nullopt;
  // Has to wait for the last line: a later entry may name another link of a saved file, and a
  // partial list would make its link count look wrong.
  CheckSaved(journalDir, root, record.entries);
  return record;
}

}  // namespace plq
