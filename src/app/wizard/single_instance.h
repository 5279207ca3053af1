#pragma once
// One running copy per user session: a lock named after "qDoxUpd_mtx" (a file lock in
// $XDG_RUNTIME_DIR, else /tmp) and a local socket beside it on which a later copy delivers
// its message before it ends.
#include <QString>
#include <memory>

class QLocalServer;

namespace plq {

class SingleInstance {
 public:
  // The lock's name; its files are <folder>/<name>.lock and <folder>/<name>.
  explicit SingleInstance(const QString& name = QStringLiteral("qDoxUpd_mtx"));
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock; false when another copy holds it. Needs no application object. When the
  // lock file cannot be made at all, this copy runs (as without the lock).
  bool Acquire();
  // In the copy that holds the lock, once the application object exists: listens for the
  // messages of later copies (and ignores them: a later start changes nothing here).
  void Listen();
  // In a later copy: delivers the message to the running one, waiting at most timeoutMs.
  void NotifyRunning(int timeoutMs = 1000) const;

  // The folder of the lock and the socket.
  static QString Folder();

 private:
  QString name_;
  int fd_ = -1;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace plq
