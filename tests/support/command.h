#pragma once
// Runs a program of the project (or a tool) as a user would, for the tests.
#include <string>
#include <vector>

namespace plq::test {

struct CommandResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out, err;
};

// Runs argv (argv[0] found on PATH or given whole) with `input` on standard input.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "");

// A program built in this build tree (PLQ_BINARY_DIR, set by CTest), e.g.
// "src/publish/plq-publish".
std::string BuiltProgram(const std::string& relative);

// Runs a shell command line; returns its exit status and puts its output (both streams)
// into *output when given.
int RunShell(const std::string& command, std::string* output = nullptr);
std::string ShellQuote(const std::string& text);

}  // namespace plq::test
