#pragma once
// The machine's Firebird server run by a test: the test's user is added to the server's
// security database (with the embedded engine, so no administrator password is needed) and
// removed again when the server stops; the server gets a lock folder of its own, listens on
// 127.0.0.1:3050 as the user "firebird" and is stopped by its PID.
#include <stdexcept>
#include <string>

#include <sys/types.h>

namespace plq::test {

class FirebirdServer {
 public:
  // True when the server program and the "firebird" account are installed.
  static bool Installed();
  struct Busy : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Adds the user, makes folder the server's (for its lock folder and the test's database
  // files) and starts the server. Server tests of several processes take turns: the object
  // holds a lock file for its lifetime. Throws Busy when port 3050 is taken.
  FirebirdServer(const std::string& folder, const std::string& user, const std::string& password);
  ~FirebirdServer();  // SIGTERM, then waitpid
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;

  // The server part of a connection string.
  std::string Host() const { return "localhost"; }
  // Gives the file to the server's account (the server opens it as that user).
  void HandOver(const std::string& file) const;
  void Stop();

 private:
  void Start(const std::string& folder);
  void DropUser();

  pid_t pid_ = -1;
  int lockFd_ = -1;
  bool userAdded_ = false;
  std::string user_, setupLock_;
};

}  // namespace plq::test
