#pragma once
// The updater folder's history of its runs, which makes a journal belong to one moment: a
// run is recorded as open (its journal token) before its journal exists and closed once its
// journal is gone, committed or rolled back. A journal pair whose token is not open is the
// journal of a run that has ended: a copy, or a snapshot of the folders put back later. It
// is refused, never undone over the later, finished state.
//
// On disk: "<updater>/plq.runs" (one of plq's reserved names), replaced whole:
//
//   plq-runs 1
//   count <n>                   runs begun in this folder so far; the newest run's number
//   open <token> <installation> a run begun and not yet ended (tab-separated, path escaped)
//
// One run per updater folder at a time (its run lock), so its changes never race.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/reserved_names.h"

namespace plq {

class FolderRoot;

// Records the run `token` on `installation` (whole, with "/") as open, before its journal is
// made, and returns its number. Runs whose journals are gone from both folders are dropped
// from the open ones. Throws Error (a damaged or foreign state) or OsError.
std::uint64_t BeginRun(const FolderRoot& updater, const std::string& token,
                       const std::string& installation);

// The run `token` has ended: its journal is gone. A failure leaves it open; the next
// BeginRun drops it.
void EndRun(const FolderRoot& updater, const std::string& token);

// Whether the run `token` is open in `updater`'s history; nullopt when the folder has no
// history yet (a journal of an earlier version, which is acted on as before). Throws Error
// when the state is damaged or not plq's own.
std::optional<bool> RunIsOpen(const FolderRoot& updater, const std::string& token);

// The number of the newest run begun in `updater` (0 without a history).
std::uint64_t LastRunNumber(const FolderRoot& updater);

}  // namespace plq
