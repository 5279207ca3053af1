#pragma once
// The command-line modes of the restore points: plq --restore (with --list), --verify and
// --release. Each gives the program's exit status.
#include <iosfwd>

#include "run/command_line.h"
#include "run/update_run.h"

namespace plq {

class LogDocument;
struct RestoreOutcome;
struct RestoreRequest;
struct SharedSettings;

// The request that returns the installation of `settings` (its folders whole) to before
// `toPoint` (empty: the newest point).
RestoreRequest RestoreRequestFor(const SharedSettings& settings, const std::string& toPoint,
                                 bool force);

// A restore's lines in the log (`toPoint`: the point asked for, for its message), and how it
// ended: Restored, NothingToRestore or RestoreRefused.
RunEnd LogRestoreOutcome(LogDocument& log, const RestoreOutcome& outcome,
                         const std::string& toPoint);

// `plq --restore [--to POINT] [--force]`: the installation goes back before its newest (or
// the named) restore point, logged like a run (the log on `out`, saved as RTF, and
// "last-run.json").
int RunRestore(const CommandLine& options, std::ostream& out, std::ostream& err);

// `plq --restore --list`: one line per point, newest first.
int ListRestore(const CommandLine& options, std::ostream& out, std::ostream& err);

// `plq --verify`: the installed files that differ from what the runs left.
int VerifyRestore(const CommandLine& options, std::ostream& out, std::ostream& err);

// `plq --release [MODULE...]`: held modules let go.
int ReleaseHeld(const CommandLine& options, std::ostream& out, std::ostream& err);

}  // namespace plq
