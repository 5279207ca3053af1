// The progress line of `plq --unattended`: the real program, a slow HTTP server on
// 127.0.0.1, and a pseudo-terminal on standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>

#include "installation_fixture.h"
#include "run/progress_line.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

struct StatusCase {
  const char* name;
  StepKind kind;
  std::int64_t done, total;
  double seconds;
  const char* expected;
};

class StepStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StepStatusTest, ReadsAsExpected) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(FormatStepStatus(c.kind, "upd.0001.mod", c.done, c.total, c.seconds), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepStatusTest,
    ::testing::Values(
        StatusCase{"Start", StepKind::Download, 0, 6 << 20, 0,
                   "letöltés upd.0001.mod  0 B / 6,0 MiB  0%  -- B/s  még --:--"},
        StatusCase{"Quarter", StepKind::Download, 3 << 19, 6 << 20, 3,
                   "letöltés upd.0001.mod  1,5 MiB / 6,0 MiB  25%  512,0 KiB/s  még 0:09"},
        StatusCase{"Whole", StepKind::Unpack, 1000, 1000, 2,
                   "kibontás upd.0001.mod  1000 B / 1000 B  100%  500 B/s  még 0:00"},
        StatusCase{"NoTotal", StepKind::Download, 2048, 0, 1,
                   "letöltés upd.0001.mod  2,0 KiB  2,0 KiB/s"},
        StatusCase{"Hours", StepKind::Download, 1 << 20, std::int64_t{5} << 30, 1,
                   "letöltés upd.0001.mod  1,0 MiB / 5,0 GiB  0%  1,0 MiB/s  még 1:25:19"},
        StatusCase{"MoreThanStated", StepKind::Download, 2000, 1000, 1,
                   "letöltés upd.0001.mod  2,0 KiB / 1000 B  100%  2,0 KiB/s  még 0:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a terminal shows after `bytes`: a carriage return goes back to the line's start,
// a line feed ends the line, any other character (UTF-8, one column each) overwrites.
// Trailing blanks are dropped.
std::vector<std::string> Screen(const std::string& bytes) {
  std::vector<std::string> lines;
  std::vector<std::string> line;  // one character per column
  std::size_t column = 0;
  auto text = [&] {
    std::string joined;
    for (const auto& c : line) joined += c;
    return joined;
  };
  auto finish = [&] {
    std::string joined = text();
    joined.erase(joined.find_last_not_of(' ') + 1);
    lines.push_back(joined);
    line.clear();
    column = 0;
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      finish();
    } else {
      std::string character(1, c);
      while (i + 1 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xC0) == 0x80)
        character += bytes[++i];
      if (column < line.size())
        line[column] = character;
      else
        line.push_back(character);
      ++column;
    }
  }
  if (text().find_first_not_of(' ') != std::string::npos)
    finish();  // a blank last line shows nothing
  return lines;
}

TEST(ProgressLineTest, WipesALongerLineAndEndsBlank) {
  std::ostringstream out;
  {
    ProgressLine line(out, 200);
    line.Update(StepKind::Download, "a-rather-long-package-name.mod", 10, 100);
    line.End();
    line.Update(StepKind::Unpack, "b.mod", 0, 100);
    line.Clear();  // a log line comes
    out << "log line\n";
    line.Update(StepKind::Unpack, "b.mod", 50, 100);
  }  // gone with its owner
  EXPECT_EQ(Screen(out.str()), std::vector<std::string>{"log line"});
  EXPECT_NE(out.str().find("kibontás b.mod  50 B / 100 B  50%"), std::string::npos);
}

TEST(ProgressLineTest, NeverWiderThanTheTerminal) {
  std::ostringstream out;
  ProgressLine line(out, 20);
  line.Update(StepKind::Download, "árvíztűrő-tükörfúrógép.mod", 1, 2);
  const std::string drawn = out.str().substr(1);  // after the first carriage return
  EXPECT_EQ(drawn, "letöltés árvíztűrő-");
}

// Runs a shell command; its exit status.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Dates and times of the log lines, which differ between two runs.
std::string WithoutTimes(const std::string& text) {
  static const std::regex stamp(R"(\d{4}\.\d\d\.\d\d\.( \d{1,2}:\d\d:\d\d)?)");
  return std::regex_replace(text, stamp, "<time>");
}

// Where the run takes its packages from: the slow HTTP server, or a folder.
enum class Source { Internet, Folder };

class TerminalProgressTest : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("PLQ_BINARY_DIR");
    program_ = std::string(binary ? binary : "") + "/src/app/plq";
    if (!fs::exists(program_)) GTEST_SKIP() << "plq is not built here";
    // The real program in the updater's folder, and a package big enough to take a while
    // from a server that sends 4 MiB a second.
    fs::copy_file(program_, t_.program(), fs::copy_options::overwrite_existing);
    std::mt19937 random(7);
    std::string noise(3 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::vector<TestModule> modules = TestInstallation::DefaultModules();
    modules.push_back({"0004", "*", {"COPY big.dat <q-dox>"}, {{"big.dat", noise}}});
    t_.Publish(modules, {std::string("PLQ frissítő v: ") + PLQ_VERSION_TEXT});
    const fs::path mirror = t_.root() / "http";
    fs::create_directories(mirror);
    fs::copy(t_.versionFolder(), mirror / TestInstallation::kVersion, fs::copy_options::recursive);
    fs::rename(mirror / TestInstallation::kVersion / "RegNum",
               mirror / TestInstallation::kVersion / "regnum");
    WriteFile(t_.root() / "slow.json", R"({"/16.1.0.1/upd.0004.mod": {"rate": 4194304}})");
    server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
        kSystemPython, (SourceDir() / "tests/transfer/http_server.py").string(), mirror.string(),
        "{portfile}", (t_.root() / "http.log").string(), (t_.root() / "slow.json").string()});
    TestInstallation::SetIni(t_.program() + ".ini", "service", "UpdateDomain",
                             "localhost:" + std::to_string(server_->port()));
    // Both runs start from the same installation, so that their lines can be compared.
    for (const char* part : {"registry", "kalvora", "plq"})
      fs::copy(t_.root() / part, snapshot_.path() / part, fs::copy_options::recursive);
  }

  void Restore() {
    for (const char* part : {"registry", "kalvora", "plq"}) {
      fs::remove_all(t_.root() / part);
      fs::copy(snapshot_.path() / part, t_.root() / part, fs::copy_options::recursive);
    }
  }

  // The environment and command line of one unattended run from the test's source.
  std::string Command() const {
    const std::string source =
        GetParam() == Source::Internet ? "--internet" : "--source " + Quote(t_.source());
    return "env PLQ_REGISTRY_DIR=" + Quote((t_.root() / "registry").string()) +
           " XDG_RUNTIME_DIR=" + Quote(t_.root().string()) + " " + Quote(t_.program()) +
           " --unattended " + source + " --system " + Quote(t_.system());
  }

  std::string program_;
  TestInstallation t_;
  TempDir snapshot_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_P(TerminalProgressTest, TerminalShowsProgressAndTheLogLinesStayTheSame) {
  const fs::path root = t_.root();
  // Without a terminal: the lines as they always were, and no progress anywhere.
  ASSERT_EQ(Shell(Command() + " >" + Quote(root / "plain.out") + " 2>" + Quote(root / "plain.err")),
            0)
      << ReadFile(root / "plain.err");
  const std::string plainOut = ReadFile(root / "plain.out");
  const std::string plainErr = ReadFile(root / "plain.err");
  EXPECT_NE(plainOut.find(" - upd.0004.mod"), std::string::npos) << plainOut;
  EXPECT_EQ(plainOut.find('\r'), std::string::npos);
  EXPECT_EQ(plainErr.find('\r'), std::string::npos);
  EXPECT_EQ(plainErr.find("letöltés "), std::string::npos);

  // The same run with standard error on a terminal 100 columns wide.
  Restore();
  ASSERT_EQ(
      Shell(Quote(kSystemPython) + " " + Quote((SourceDir() / "tests/run/pty_run.py").string()) +
            " 100 " + Quote(root / "tty.out") + " " + Quote(root / "tty.bytes") + " " + Command()),
      0)
      << ReadFile(root / "tty.bytes");
  const std::string terminal = ReadFile(root / "tty.bytes");
  EXPECT_EQ(WithoutTimes(ReadFile(root / "tty.out")), WithoutTimes(plainOut));
  for (const char* step : {"\rletöltés upd.0004.mod  ", "\rkibontás upd.0004.mod  "})
    EXPECT_NE(terminal.find(step), std::string::npos) << step << "\n" << terminal;
  EXPECT_NE(terminal.find(" / 3,0 MiB  "), std::string::npos) << terminal;
  // Every progress line was wiped when its step ended: the screen holds what the run
  // wrote to standard error without a terminal.
  std::vector<std::string> expected = Screen(plainErr);
  EXPECT_EQ(Screen(terminal), expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, TerminalProgressTest,
                         ::testing::Values(Source::Internet, Source::Folder), [](const auto& info) {
                           return info.param == Source::Internet ? "Internet" : "Folder";
                         });

}  // namespace
}  // namespace plq::test
