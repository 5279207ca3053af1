#pragma once
// The command-line modes of the restore points: plq --restore (with --list), --verify and
// --release. Each gives the program's exit status.
#include <iosfwd>

#include "run/command_line.h"

namespace plq {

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
