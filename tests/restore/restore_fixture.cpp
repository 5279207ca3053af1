/*
 * Runs the restore modes in process and captures what they print, so a test can compare the
 * installation before and after. Each wrapper aims a CommandLine at the test installation, lets
 * the mode write into string streams and folds status and text into a RunResult. State builds the
 * tree for such comparisons, and the search helpers look through a captured result.
 */
#include "restore_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/ini_file.h"
#include "run/restore_run.h"

namespace plq::test {

namespace {

CommandLine Options(const TestInstallation& t, CommandLine::Mode mode) {
  CommandLine c;
  c.mode = mode;
  c.system = t.system();
  return c;
}

}  // namespace

Tree State(const TestInstallation& t) {
  namespace fs = std::filesystem;
  Tree tree = Snapshot(t.system(), false);
  for (auto& [name, value] : tree) {
    struct stat st;
    const std::string path = t.system() + name;
    // lstat keeps a link from being given its target's time. With nanoseconds in the value, a file
    // rewritten with the same bytes still differs unless its time was put back.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      value += "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  const IniFile ini(t.system() + "KALVORA.INI");
  for (const char* key : {"LastUpd", "LastReg", "UpdDate"})
    tree[std::string("KALVORA.INI:") + key] = ini.Read("update", key).value_or("<none>");
  return tree;
}

RunResult Restore(const TestInstallation& t, const std::string& to, bool force) {
  CommandLine c = Options(t, CommandLine::Mode::Restore);
  c.toPoint = to;
  c.force = force;
  std::ostringstream out, err;
  const int status = RunRestore(c, out, err);
  return ResultOf(status, out, err);
}

RunResult ListPoints(const TestInstallation& t) {
  std::ostringstream out, err;
  const int status = ListRestore(Options(t, CommandLine::Mode::RestoreList), out, err);
  return ResultOf(status, out, err);
}

RunResult Verify(const TestInstallation& t) {
  std::ostringstream out, err;
  const int status = VerifyRestore(Options(t, CommandLine::Mode::Verify), out, err);
  return ResultOf(status, out, err);
}

RunResult Release(const TestInstallation& t, const std::vector<std::string>& modules) {
  CommandLine c = Options(t, CommandLine::Mode::Release);
  c.modules = modules;
  std::ostringstream out, err;
  const int status = ReleaseHeld(c, out, err);
  return ResultOf(status, out, err);
}

std::vector<TestModule> WithSecondUpdate(const std::string& name, const std::string& component) {
  auto modules = TestInstallation::DefaultModules();
  // The name goes into both files' contents ("hrmain 0004"), so a test can tell which module wrote
  // them.
  modules.push_back(
      {name,
       component,
       {"COPY hrmain.exe <q-dox>", "COPY new.dll <q-dox>lib", "DELETE <q-dox>docs/readme.txt"},
       {{"hrmain.exe", "hrmain " + name}, {"new.dll", "dll " + name}}});
  return modules;
}

bool HasLine(const RunResult& r, const std::string& line) {
  return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}

bool HasText(const RunResult& r, const std::string& text) {
  // Unlike HasLine, takes part of a line and also searches err.
  return std::any_of(r.lines.begin(), r.lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; }) ||
         r.err.find(text) != std::string::npos;
}

}  // namespace plq::test
