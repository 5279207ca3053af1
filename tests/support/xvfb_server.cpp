/*
 * Starts Xvfb as a child process and learns its display number through a pipe, which the
 * constructor reads until a newline. The destructor ends the child by its PID.
 */
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/server_process.h"

namespace plq::test {

XvfbServer::XvfbServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) {
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // The display number comes back on descriptor 3 once the server takes clients.
    if (dup2(fds[1], 3) < 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten",
          "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a child that exits early gives end of file at once instead
  // of a 60-second wait.
  close(fds[1]);
  std::string line;
  for (;;) {
    // A bound for a server that hangs, not a measure of speed.
    pollfd p{fds[0], POLLIN, 0};
    int ready = poll(&p, 1, 60'000);
    if (ready < 0 && errno == EINTR) continue;
    char c = 0;
    if (ready <= 0 || read(fds[0], &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  close(fds[0]);
  // A timeout or early exit can leave the line empty. The destructor does not run when a
  // constructor throws, so the child is reaped here.
  if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
    TerminateAndWait(pid_);
    pid_ = -1;
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + line;
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) TerminateAndWait(pid_);
}

}  // namespace plq::test
