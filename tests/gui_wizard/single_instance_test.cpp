// One running copy: the real program started twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_dir.h"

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

// The program, started with its own runtime folder (the lock's place) and registry.
class Program {
 public:
  explicit Program(const TempDir& dir) {
    const std::string exe = ProgramPath();
    const std::string runtime = dir / "run", registry = dir / "registry";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("PLQ_REGISTRY_DIR", registry.c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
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

}  // namespace
}  // namespace plq::test
