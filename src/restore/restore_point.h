#pragma once
// A restore point's manifest "point": what one committed run changed, enough to put the
// installation back as it was before. Text, one record a line, tab-separated, paths
// escaped as the journal's are:
//
//   plq-restore  1                               the format's version (a later plq reads 1)
//   installation <folder>                        the installation, whole, with "/"
//   updater      <folder>                        the updater's folder, whole, with "/"
//   created      <unix time>
//   module       <name>                          once per module the run installed
//   history      <key> <0|1> <value>             an INI value before the run (1: present)
//   saved  <file> <mode> <sec> <nsec> <after> <path>   the original is files/<file>
//   new    <after> <path>                        the run created the file
//   folder <path>                                the run created the folder
//   end
//
// <after> is the SHA-256 of the file as the run left it, "-" when it left none there. The
// lines of the head (up to "history") come before the first entry.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace plq {

inline constexpr int kRestorePointFormat = 1;
inline constexpr const char* kRestorePointFile = "point";
// The manifest of a committed run's point written at its commit, before the files' state
// after the run is known; finished into "point" after the run, or at the next start.
inline constexpr const char* kPendingPointFile = "pending";
inline constexpr const char* kRestoreFilesFolder = "files";

// An INI value of the installation's "update" section as it was before the run.
struct HistoryValue {
  std::string key;  // "LastUpd", "LastReg", "UpdDate"
  bool present = false;
  std::string value;
};

// What lies at a path as a point records it: a SHA-256 (32 bytes, held as such), or nothing.
class FileState {
 public:
  FileState() = default;
  // From 64 lower-case hex digits, or "" for nothing; throws Error for any other text.
  FileState& operator=(std::string_view hex);
  // From a manifest's field: 64 lower-case hex digits, or "-" for nothing.
  static bool FromField(std::string_view field, FileState& state);

  bool empty() const { return !present_; }
  // 64 lower-case hex digits; "" for nothing.
  std::string Hex() const;
  bool operator==(const FileState&) const = default;

 private:
  std::array<unsigned char, 32> digest_{};
  bool present_ = false;
};

struct RestoreEntry {
  enum class Kind { Saved, New, Folder };
  Kind kind = Kind::New;
  std::string file;  // Saved: the original's name below files/
  mode_t mode = 0;   // Saved: its permission bits
  std::int64_t mtimeSec = 0;
  long mtimeNsec = 0;
  FileState after;   // what the run left at `path`
  std::string path;  // whole
};

struct RestorePoint {
  std::string id;      // the point's folder name
  std::string folder;  // the point's folder, with "/"
  std::string installation, updater;
  std::time_t created = 0;
  std::vector<std::string> modules;
  std::vector<HistoryValue> history;
  std::vector<RestoreEntry> entries;   // in the order the run made the changes (when held)
  std::size_t files = 0, folders = 0;  // the entries of each kind, held or not
  std::uint64_t bytes = 0;             // what the point's folder takes (read from the disk)
};

// A restore point that must not be acted on: damaged, planted or not plq's own. Its message
// names the point and why.
class RestorePointDamaged : public Error {
 public:
  RestorePointDamaged(const std::string& point, const std::string& why);
};

// The manifest's lines appended to `out`: the head (format to history), one entry, the end.
void AppendManifestHead(std::string& out, const RestorePoint& point);
void AppendManifestEntry(std::string& out, const RestoreEntry& entry);
inline constexpr std::string_view kManifestEnd = "end\n";

std::string RestorePointText(const RestorePoint& point);

// Receives each entry of a manifest as it is read and checked, with the head read before it.
using RestoreEntrySink = std::function<void(const RestorePoint& head, RestoreEntry& entry)>;

// Reads a manifest piece by piece, as it comes from `where` (for messages), checking every
// line as it arrives; the entries go to the sink, not kept. Throws RestorePointDamaged for
// any line it does not know, a head line after an entry, a missing "end", a path that is not
// below the installation or the updater's folder or names one of plq's own files.
class RestorePointParser {
 public:
  RestorePointParser(std::string where, RestoreEntrySink entry);
  void Feed(std::string_view piece);
  // The text has ended: the head, with the entries counted (`files`, `folders`).
  RestorePoint End();

 private:
  void Line(const std::string& line);

  std::string where_;
  RestoreEntrySink entry_;
  RestorePoint point_;
  std::string partial_;  // a line not yet ended
  bool head_ = true, inEntries_ = false, ended_ = false;
};

// Parses a whole manifest text, keeping its entries (RestorePointParser).
RestorePoint ParseRestorePoint(std::string_view text, const std::string& where);

// Reads and checks the point in `folder` (with "/") of the installation `installation`
// kept by the updater folder `updater`: the folder, its "files" and "point" are plq's own
// (this user's, no one else's to write or read, no links), the manifest names this
// installation and updater folder, every saved original is a plain file in "files", and no
// path of an entry is reached through a link. Throws RestorePointDamaged.
RestorePoint ReadRestorePoint(const std::string& folder, const std::string& installation,
                              const std::string& updater,
                              const std::string& manifest = kRestorePointFile);
// The same, read piece by piece: each entry, once checked, goes to `entry` instead of being
// kept, so that a point of any size is read in little memory.
RestorePoint ScanRestorePoint(const std::string& folder, const std::string& installation,
                              const std::string& updater, const std::string& manifest,
                              const RestoreEntrySink& entry);

}  // namespace plq

namespace plq {

// What lies at `path` now, as a point records it: empty when nothing, else the SHA-256 of a
// plain file's content (of the text "link:" + target for a link, "folder" for a folder).
// Throws OsError when a file cannot be read.
FileState InstalledState(const std::string& path);

}  // namespace plq
