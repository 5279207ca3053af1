#pragma once
// Runs a piece of a test as an unprivileged user, for permission cases that root would
// simply override (a folder without write access, an unreadable file).
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace plq::test {

// The user the body runs as when the tests run as root ("nobody").
inline constexpr uid_t kUnprivilegedId = 65534;

// Runs `body` in a forked child: as "nobody" when the tests run as root, else as the current
// user. Returns the body's result (the child's exit status), or -1 when the child failed.
inline int RunUnprivileged(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                           setuid(kUnprivilegedId) != 0))
      _exit(126);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace plq::test
