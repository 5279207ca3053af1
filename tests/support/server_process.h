#pragma once
// A test server started as a child process on 127.0.0.1 and stopped by its PID.
// The server writes its listening port to a file once it accepts connections.
#include <string>
#include <vector>

#include <sys/types.h>

namespace plq::test {

class ServerProcess {
 public:
  // argv[0] is the program; "{portfile}" in any argument is replaced by the port file's path.
  explicit ServerProcess(std::vector<std::string> argv, int waitSeconds = 20);
  ~ServerProcess();  // SIGTERM, then waitpid
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  void Stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string portFile_;
};

// Sends SIGTERM to a child process and reaps it; SIGKILL when it is not gone in waitSeconds.
void TerminateAndWait(pid_t pid, int waitSeconds = 5);

// Debian's python with its modules (pyftpdlib, aiosmtpd).
inline const char* kSystemPython = "/usr/bin/python3";

}  // namespace plq::test
