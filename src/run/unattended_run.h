#pragma once
// The modes of the program that need no window: one update run on the terminal, and storing
// a service password. Both give the program's exit status.
#include <iosfwd>
#include <string>
#include <string_view>

#include "run/command_line.h"
#include "run/update_run.h"

namespace plq {

// One line of the log for the terminal (and journald, which reads standard output line by
// line): the program's own line breaks in it ("\r\n", as its texts write them) become the
// terminal's; every other control character (a line break, CR, ESC, BEL in a name, a script
// line or a path, and the C1 controls) is shown escaped ("\n", "\r", "\x1b"), never
// interpreted, so a name cannot start a line of its own.
std::string TerminalLine(std::string_view text);
// A message of several lines (an error box, a usage error): as TerminalLine, but its lone
// line breaks are lines as well.
std::string TerminalText(std::string_view text);

// Where the progress line of downloads and unpacking goes: standard error when it is a
// terminal, with the terminal's width. Without `out` no progress is written.
// `journalOut`, `journalErr`: that stream is the journal's (a service's output); each line
// then starts with its priority: errors "<3>", warnings "<4>", the rest "<6>".
struct ProgressTerminal {
  std::ostream* out = nullptr;
  int columns = 80;
  bool journalOut = false, journalErr = false;
};

// The wizard's state and the shared settings as page 1 leaves them: from the options and the
// updater's INI, the folder checked and the installation's INI loaded. False, after the folder
// check's message on `err`, when the folder holds no installation.
bool PrepareUnattended(const CommandLine& options, std::ostream& err, WizardState& wizard,
                       SharedSettings& settings);

// Runs one update as `plq --unattended` does: the wizard's state from the options and the
// updater's INI, the folder check of page 1, then the run. Each log paragraph goes to `out`
// as one UTF-8 line when it is appended; what the wizard shows in a box goes to `err`.
int RunUnattended(const CommandLine& options, std::ostream& out, std::ostream& err,
                  const ProgressTerminal& progress = {});

// Reads one line from `in` and stores it protected under `name` in the updater's INI.
// Prints nothing of the value.
int SetSecret(const std::string& name, std::istream& in, std::ostream& err);

// The folder of the first usable installation registered in the registry store; empty when
// there is none.
std::string FirstInstalledSystem();

}  // namespace plq
