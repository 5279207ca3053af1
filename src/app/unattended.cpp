#include "app/unattended.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "run/command_line.h"
#include "run/texts.h"
#include "run/unattended_run.h"
#include "uilib/version_record.h"

namespace plq {

namespace {

// Standard error when it is a terminal: there the run shows its progress line.
ProgressTerminal StandardErrorTerminal() {
  ProgressTerminal terminal;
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
      std::cerr << "plq: " << c.error << std::endl;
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
    case CommandLine::Mode::SetSecret:
      status = SetSecret(c.secretName, std::cin, std::cerr);
      return true;
    case CommandLine::Mode::Unattended: {
      // One update at a time on this machine, with or without a window.
      SingleInstance instance;
      if (!instance.Acquire()) {
        std::cerr << "plq: " << texts::kAlreadyRunning << std::endl;
        status = kExitAlreadyRunning;
        return true;
      }
      status = RunUnattended(c, std::cout, std::cerr, StandardErrorTerminal());
      return true;
    }
  }
  return false;
}

}  // namespace plq
