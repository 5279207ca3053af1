/*
 * Runs the installed Firebird server as a child process for one test at a time. Construction takes
 * the lock file, looks at the port, adds the user, hands the folder to the server's account,
 * starts the server and waits until the port answers. Stop() undoes this and serves the destructor
 * as well as a failed start; pid_, userAdded_ and lockFd_ tell it what there is to undo.
 */
#include "firebird_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/command.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = "/usr/sbin/firebird";
constexpr const char* kSecurityDb = "/var/lib/firebird/3.0/system/security3.fdb";
constexpr int kPort = 3050;

// Tries a real connection to the loopback address. It serves twice: before the start a success
// means a foreign server, after it that our own is ready.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

bool FirebirdServer::Installed() {
  return access(kServer, X_OK) == 0 && getpwnam("firebird");
}

FirebirdServer::FirebirdServer(const std::string& folder, const std::string& user,
                               const std::string& password)
    : user_(user), setupLock_(folder + "/setup-lock") {
  // O_CLOEXEC keeps the descriptor out of the server. A flock belongs to the open file that a
  // forked child shares, so a server that inherited it would keep the lock held.
  lockFd_ = open("/tmp/plq-firebird-server-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  Check(lockFd_ >= 0 && flock(lockFd_, LOCK_EX) == 0, "cannot take the server test lock");
  // The port is looked at only under the lock; otherwise the server of another test process could
  // be taken for a foreign one.
  if (Accepts(kPort)) {
    // The destructor does not run for an object whose constructor throws, so the cleanup is called
    // by hand. Here it has just the lock to release.
    Stop();
    throw Busy("another server listens on 127.0.0.1:3050");
  }
  const fs::path root = fs::path(folder);
  fs::create_directories(root / "lock");
  fs::create_directories(setupLock_);
  std::string output;
  // The embedded engine writes the security database before the server starts, with a lock folder
  // apart from the server's. The password stands in an SQL literal as it is, so it must hold no
  // single quote.
  Check(RunShell("printf '%s' " +
                     ShellQuote("CREATE OR ALTER USER " + user + " PASSWORD '" + password +
                                "' USING PLUGIN Srp; COMMIT;") +
                     " | FIREBIRD_LOCK=" + ShellQuote(setupLock_) + " isql-fb -q -b -user SYSDBA " +
                     kSecurityDb,
                 &output) == 0,
        "cannot add the user: " + output);
  userAdded_ = true;
  try {
    Start(folder);
  } catch (...) {
    Stop();
    throw;
  }
}

void FirebirdServer::Start(const std::string& folder) {
  std::string output;
  const fs::path root(folder);
  Check(RunShell("chown -R firebird:firebird " + ShellQuote(folder) + " && chmod 755 " +
                     ShellQuote(folder),
                 &output) == 0,
        "cannot hand the folder over: " + output);

  const std::string log = (root / "server.log").string();
  // The child opens the log before setpriv changes the account, and descriptors 1 and 2 stay open
  // across exec, so the server's output lands in the log.
  pid_ = fork();
  Check(pid_ >= 0, "fork failed");
  if (pid_ == 0) {
    setenv("FIREBIRD_LOCK", (root / "lock").c_str(), 1);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execl("/usr/bin/setpriv", "setpriv", "--reuid=firebird", "--regid=firebird", "--init-groups",
          kServer, static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Accepts(kPort)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already reaped the child, so the PID is forgotten here; Stop() would otherwise
      // signal a number the system may have given to another process.
      pid_ = -1;
      throw std::runtime_error("the Firebird server exited at once:\n" + ReadFile(log));
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the Firebird server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

FirebirdServer::~FirebirdServer() {
  Stop();
}

// The server ends first, then the user is dropped, and the lock goes last, so the next waiting
// process finds both steps done. Each field is reset, which makes a second call do nothing.
void FirebirdServer::Stop() {
  if (pid_ > 0) {
    TerminateAndWait(pid_, 10);
    pid_ = -1;
  }
  if (userAdded_) {
    DropUser();
    userAdded_ = false;
  }
  if (lockFd_ >= 0) {
    close(lockFd_);  // releases the lock
    lockFd_ = -1;
  }
}

void FirebirdServer::DropUser() {
  // Leaves the machine's security database as it was; a failure only leaves the user behind.
  RunShell("printf '%s' " + ShellQuote("DROP USER " + user_ + " USING PLUGIN Srp; COMMIT;") +
           " | FIREBIRD_LOCK=" + ShellQuote(setupLock_) + " isql-fb -q -b -user SYSDBA " +
           kSecurityDb);
}

void FirebirdServer::HandOver(const std::string& file) const {
  std::string output;
  Check(RunShell("chown firebird:firebird " + ShellQuote(file), &output) == 0, output);
}

}  // namespace plq::test
