/*
 * Runs programs through the shell and returns exit status and output, RunCommand by way of files
 * in a temporary folder, RunShell through a pipe.
 */
#include "support/command.h"

#include <sys/wait.h>

#include <cstdio>

#include <cstdlib>

#include "support/temp_dir.h"

namespace plq::test {

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input) {
  TempDir dir;
  WriteFile(dir.path() / "stdin", input);
  std::string command;
  // Quoting each argument by itself keeps its spaces and shell characters from being interpreted.
  for (const auto& a : argv) command += ShellQuote(a) + " ";
  command += "<" + ShellQuote(dir / "stdin") + " >" + ShellQuote(dir / "stdout") + " 2>" +
             ShellQuote(dir / "stderr");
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

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and reopens them:
  // it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int RunShell(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  // The loop has read to end of file by now, so the child cannot block on a full pipe.
  const int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plq::test
