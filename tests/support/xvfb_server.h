#pragma once
// An X server of the test's own (Xvfb) on a display it picks itself, stopped by its PID.
#include <sys/types.h>

#include <string>

namespace plq::test {

class XvfbServer {
 public:
  // Starts Xvfb and returns once it accepts connections (it names its display only then).
  // Throws std::runtime_error when it cannot start.
  XvfbServer();
  ~XvfbServer();  // SIGTERM, then waitpid
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":<n>", for DISPLAY.
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace plq::test
