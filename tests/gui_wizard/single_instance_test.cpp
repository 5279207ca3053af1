// The real program: one running copy, and its message box as a desktop shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/command.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace plq::test {
namespace {

using namespace std::chrono_literals;

// The program file of this build: <build>/src/app/plq beside <build>/tests/gui_wizard/.
std::string ProgramPath() {
  const char* dir = std::getenv("PLQ_BINARY_DIR");
  if (dir) return std::string(dir) + "/src/app/plq";
  auto build =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
  return (build / "src/app/plq").string();
}

// The program, started in its own folder with its own runtime folder (the lock's place) and
// registry; offscreen, or on the X display given (e.g. ":93").
class Program {
 public:
  explicit Program(const TempDir& dir, const std::string& display = "") {
    const std::string exe = ProgramPath();
    const std::string runtime = dir / "run", registry = dir / "registry";
    const std::string folder = dir.path().string();
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("PLQ_REGISTRY_DIR", registry.c_str(), 1);
      if (display.empty()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
      } else {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DISPLAY", display.c_str(), 1);
      }
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() { Kill(SIGTERM); }

  // The exit status once it has ended within the time, else nullopt.
  std::optional<int> WaitExit(std::chrono::milliseconds within) {
    auto until = std::chrono::steady_clock::now() + within;
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
  }
  void Kill(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The first copy has taken the lock once its socket exists.
bool WaitListening(const TempDir& dir) {
  for (int i = 0; i < 500; ++i) {
    if (std::filesystem::exists(dir / "run/qDoxUpd_mtx")) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(SingleInstance, SecondCopyEndsAtOnceWhileTheFirstRuns) {
  ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
  TempDir dir;
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);  // as a runtime dir
  Program first(dir);
  ASSERT_TRUE(WaitListening(dir));

  Program second(dir);
  EXPECT_EQ(second.WaitExit(5s), std::optional<int>(0));
  EXPECT_EQ(first.WaitExit(300ms), std::nullopt) << "the first copy must keep running";

  // A copy that was killed leaves its socket file behind; the next start still runs.
  first.Kill(SIGKILL);
  Program third(dir);
  EXPECT_EQ(third.WaitExit(1500ms), std::nullopt);
  Program fourth(dir);
  EXPECT_EQ(fourth.WaitExit(5s), std::optional<int>(0));
}

// What a command prints on its standard output.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The error box of the folder check (Next twice without an installation) on a real display:
// the title the window system gets is the box's caption alone, with nothing appended.
TEST(RealDisplay, ErrorBoxCaptionIsItsOwn) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xprop"})
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  XvfbServer xvfb;  // takes clients once it has named its display
  const std::string x = "DISPLAY=" + xvfb.Display() + " ";
  TempDir dir;
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  Program program(dir, xvfb.Display());

  // The first id of a shown window whose title matches; xdotool waits for it to appear (the
  // bound only ends a test that would hang).
  auto window = [&](const std::string& pattern) {
    std::string id = Output(x + "timeout 60 xdotool search --sync --onlyvisible --name '" +
                            pattern + "' 2>/dev/null");
    return id.substr(0, id.find('\n'));
  };
  const std::string wizard = window("^Kalvora Friss");
  ASSERT_FALSE(wizard.empty());
  // The Next label of the wizard, twice: page 1, then the check of the (empty) folder. The
  // clicks land apart, so that the two make no double click, which counts once.
  for (int left : {384, 400}) {
    const std::string next =
        x + "xdotool mousemove --window " + wizard + " " + std::to_string(left) + " 288 click 1";
    ASSERT_EQ(std::system(next.c_str()), 0);
  }
  const std::string box = window("Figyelem");
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(Output(x + "xprop -id " + box + " _NET_WM_NAME"),
            "_NET_WM_NAME(UTF8_STRING) = \"Figyelem!\"\n");
  program.Kill(SIGTERM);
}

TEST(SingleInstance, UnknownOptionIsRefusedBeforeAnyWindow) {
  TempDir dir;
  const std::string exe = ProgramPath();
  const std::string cmd =
      "env -u DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=" + dir.path().string() + " " + exe +
      " --no-such-option 2>/dev/null";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// The window libraries come with the wizard's module alone: a mode without a window loads
// none of them, the wizard loads them (the dynamic loader names each library it loads).
TEST(WindowModule, OnlyTheWizardLoadsTheWindowLibraries) {
  const CommandResult version = RunCommand({"env", "LD_DEBUG=libs", ProgramPath(), "--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_NE(version.err.find("libcurl"), std::string::npos) << "LD_DEBUG names no library";
  EXPECT_EQ(version.err.find("libQt6"), std::string::npos);

  // A second copy of the wizard loads the module, tells the first and ends.
  TempDir dir;
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  Program first(dir);
  ASSERT_TRUE(WaitListening(dir));
  const CommandResult second =
      RunCommand({"env", "-C", dir.path().string(), "XDG_RUNTIME_DIR=" + dir / "run",
                  "PLQ_REGISTRY_DIR=" + dir / "registry", "QT_QPA_PLATFORM=offscreen",
                  "LD_DEBUG=libs", ProgramPath()});
  EXPECT_EQ(second.status, 0) << second.err.substr(0, 2000);
  EXPECT_NE(second.err.find("libQt6Widgets"), std::string::npos);
}

}  // namespace
}  // namespace plq::test
