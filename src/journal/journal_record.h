#pragma once
// The journal's record on disk, and the checks a record read back must pass before undo may
// act on it. A record is one header line, "plq-journal <role> <partner> <token>", then one
// line per change (tab-separated, paths escaped):
//
//   saved  <number> <mode> <identity> <path>   the original is the journal's file <number>
//   new    <path>                              the run created the file
//   folder <path>                              the run created the folder
//   removed <mode> <path>                      the run removed the (empty) folder
//
// The token is random per run and written into both halves of a run (the installation's
// and the updater folder's): a half is only acted on together with its partner.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "journal/journal_entries.h"
#include "platform/error.h"

namespace plq {

struct JournalRecord {
  bool primary = false;  // the installation's half, which decides whether the run committed
  std::string partner;   // the other half's folder (with "/"), or the own folder
  std::string token;
  JournalEntries entries;
};

// A journal that undo must not act on: forged, damaged, or not plq's own. Its message is
// the log's (Hungarian) and names the journal.
class JournalDamaged : public Error {
 public:
  JournalDamaged(const std::string& journalDir, const std::string& why);
  const std::string& Journal() const { return journal_; }

 private:
  std::string journal_;
};

// A record field: the text with its backslashes, tabs and line breaks escaped, so that one
// change is one line whatever a file's name holds; and back.
std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);
// A record line's tab-separated fields.
std::vector<std::string> SplitRecordFields(const std::string& line);

// True when none of the components of `rest` (a path below a folder) is empty, ".", ".."
// or one of plq's own names.
bool IsRegularRelativePath(const std::string& rest);

// A new run's token.
std::string NewJournalToken();

// The device, inode, size, change and modification times of the file at `path` ("" when it
// is missing): the file as the run found it. Undo leaves a file alone that still is so.
std::string FileIdentity(const std::string& path);
// The same for a status already read.
std::string FileIdentity(const struct stat& status);
// Why `path` is not a folder (`folder`) or file that plq made for itself: a link, another
// user's, or open to others (the bits `othersFolder` or `othersFile`); nullopt when it is.
std::optional<std::string> ForeignEntry(const std::string& path, bool folder, mode_t othersFolder,
                                        mode_t othersFile);

std::string RecordHeader(bool primary, const std::string& partner, const std::string& token);
std::string RecordLine(const JournalEntry& entry);
// Appends the record line of `entry` to `out`, its path from the `pathFrom`th character on.
void AppendRecordLine(std::string& out, const JournalEntry& entry, std::size_t pathFrom = 0);
// Reads a record line's fields into `entry` (its path as the line gives it); false when they
// do not form a change.
bool ParseRecordFields(const std::vector<std::string>& fields, JournalEntry& entry);

// Makes the journal folder `journalDir` (mode 0700): throws OsError; EEXIST when there is one.
void MakeJournalFolder(const std::string& journalDir);

// Reads the journal or marker folder `journalDir` that protects `root` (with "/"). nullopt
// when it holds no whole header (cut short while it was made: no change was made either).
// Throws JournalDamaged when the folder is not plq's own (a link, another owner, not 0700),
// a line is damaged, a path does not lie below `root` or is reached through a link, or a
// saved original is not the journal's own file (a plain file of plq's, with no name but the
// journal's and those the record names). A last line without its line break was
// cut short by a crash before its change, and is left out.
std::optional<JournalRecord> ReadJournalRecord(const std::string& journalDir,
                                               const std::string& root);

}  // namespace plq
