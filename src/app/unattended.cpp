#include "app/unattended.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/journal_stream.h"
#include "run/command_line.h"
#include "run/restore_run.h"
#include "run/unattended_run.h"
#include "run/update_check.h"
#include "uilib/version_record.h"

namespace plq {

namespace {

// Standard error when it is a terminal: there the run shows its progress line.
ProgressTerminal StandardErrorTerminal() {
  ProgressTerminal terminal;
  terminal.journalOut = IsJournalStream(STDOUT_FILENO);
  terminal.journalErr = IsJournalStream(STDERR_FILENO);
  if (!isatty(STDERR_FILENO)) return terminal;
  terminal.out = &std::cerr;
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    terminal.columns = size.ws_col;
  return terminal;
}

}  // namespace

bool RunWithoutWindow(int argc, char** argv, int& status) {
  const CommandLine c = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (c.mode) {
    case CommandLine::Mode::Wizard:
      return false;
    case CommandLine::Mode::Invalid:
      std::cerr << "plq: " << TerminalText(c.error) << std::endl;
      status = kExitUsage;
      return true;
    case CommandLine::Mode::Help:
      std::cout << UsageText();
      status = kExitOk;
      return true;
    case CommandLine::Mode::Version:
      std::cout << "plq " << ProgramVersionText() << std::endl;
      status = kExitOk;
      return true;
    case CommandLine::Mode::Check:
      status = CheckForUpdates(c, std::cout, std::cerr).status;
      return true;
    case CommandLine::Mode::Restore:
      status = RunRestore(c, std::cout, std::cerr);
      return true;
    case CommandLine::Mode::RestoreList:
      status = ListRestore(c, std::cout, std::cerr);
      return true;
    case CommandLine::Mode::Verify:
      status = VerifyRestore(c, std::cout, std::cerr);
      return true;
    case CommandLine::Mode::Release:
      status = ReleaseHeld(c, std::cout, std::cerr);
      return true;
    case CommandLine::Mode::SetSecret:
      status = SetSecret(c.secretName, std::cin, std::cerr);
      return true;
    case CommandLine::Mode::Unattended:
      // No single-copy lock: that one is the wizard's. Runs of other installations from
      // other updater folders go side by side; the run's folder locks keep two off one.
      status = RunUnattended(c, std::cout, std::cerr, StandardErrorTerminal());
      return true;
  }
  return false;
}

}  // namespace plq
