#pragma once
// Undoing the changes of a journal, last change first. Each step can be repeated: an
// original already put back is no longer in the journal, a removed file is gone. Every
// step acts through the descriptor of the folder the journal protects, never through a
// name that a link put in place of one of its folders could lead outside.
#include <string>

#include "journal/journal_record.h"

namespace plq {

class FolderRoot;

// What undoing a run did.
struct RollbackReport {
  int restored = 0;   // files given their original back
  int removed = 0;    // files the run had added, removed
  int tempFiles = 0;  // temporary files of interrupted writes removed
  int failed = 0;     // changes that could not be undone (the journal stays for the next start)
  bool rolledBack = false;   // an uncommitted journal was found (or the run failed) and undone
  bool committed = false;    // a committed run's marker was found and its backups resolved
  bool pending = false;      // a journal stays because its partner folder cannot be reached
  std::string damaged;       // the message of a journal that was not acted on (JournalDamaged)
  std::string installation;  // the installation folder of the run undone or found committed
};

// Undoes `record`, the record of the journal folder (".plq-journal") of `root`.
void UndoRecord(const FolderRoot& root, const JournalRecord& record, RollbackReport& report);

}  // namespace plq
