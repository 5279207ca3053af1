/*
 * Starts a server program for a test and learns its port from a file that the server writes. The
 * constructor returns once a port is known and throws if the server exits or the time runs out;
 * Stop ends the process and removes the file.
 */
#include "support/server_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace plq::test {

ServerProcess::ServerProcess(std::vector<std::string> argv, int waitSeconds) {
  char tmpl[] = "/tmp/plqport-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  // Only the unique name is wanted: the file must be absent until the server writes its port.
  std::filesystem::remove(tmpl);
  portFile_ = tmpl;
  for (auto& a : argv) {
    for (auto pos = a.find("{portfile}"); pos != std::string::npos; pos = a.find("{portfile}"))
      a.replace(pos, 10, portFile_);
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    std::vector<char*> args;
    // These pointers refer into argv's strings, which stay alive until execv replaces the process.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Already reaped here, so the pid must not be signalled again.
      pid_ = -1;
      throw std::runtime_error("server " + argv[0] + " exited early");
    }
    std::ifstream in(portFile_);
    int port = 0;
    if (in >> port && port > 0) {
      port_ = port;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The destructor does not run when a constructor throws, so the child is stopped here.
  Stop();
  throw std::runtime_error("server " + argv[0] + " did not start");
}

ServerProcess::~ServerProcess() {
  Stop();
}

void TerminateAndWait(pid_t pid, int waitSeconds) {
  kill(pid, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ServerProcess::Stop() {
  if (pid_ > 0) {
    TerminateAndWait(pid_);
    pid_ = -1;
  }
  std::error_code ec;
  if (!portFile_.empty()) std::filesystem::remove(portFile_, ec);
}

}  // namespace plq::test
