#pragma once
// plq's own control files in an installation and in the updater's folder: the journal
// folders and their commit markers, the run locks, the history of the runs and the temporary
// files of writes in progress. No package entry and no script line may create, replace, rename or
// delete them, whatever the letter case of the name it gives.
#include <string_view>

namespace plq {

inline constexpr const char* kJournalFolderName = ".plq-journal";
inline constexpr const char* kJournalCommittedName = ".plq-journal.done";
inline constexpr const char* kRunLockName = ".plq.lock";
inline constexpr const char* kTempFileMark = ".plqtmp";
// The updater folder's history of its runs (journal/run_state.h).
inline constexpr const char* kRunStateName = "plq.runs";

// True when `name` (one component of a path) is one of plq's own names.
bool IsReservedName(std::string_view name);

// True when some component of `path` ("/" or "\" separated) is one of plq's own names.
bool HasReservedPart(std::string_view path);

}  // namespace plq
