/*
 * Runs a command through the shell with its three standard streams redirected to files in a
 * temporary folder, and returns their contents with the exit status.
 */
#include "support/command.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace plq::test {

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens
  // them: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input) {
  TempDir dir;
  WriteFile(dir.path() / "stdin", input);
  std::string command;
  for (const auto& a : argv) command += Quote(a) + " ";
  command +=
      "<" + Quote(dir / "stdin") + " >" + Quote(dir / "stdout") + " 2>" + Quote(dir / "stderr");
  CommandResult r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(dir.path() / "stdout");
  r.err = ReadFile(dir.path() / "stderr");
  return r;
}

std::string BuiltProgram(const std::string& relative) {
  const char* binary = std::getenv("PLQ_BINARY_DIR");
  return std::string(binary ? binary : ".") + "/" + relative;
}

}  // namespace plq::test
