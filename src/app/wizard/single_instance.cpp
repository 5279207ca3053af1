/*
 * Keeps a second copy from running by a file lock, and lets that copy greet the first over a local
 * socket. Acquire comes first: its winner calls Listen, its loser NotifyRunning. An open
 * descriptor means this copy holds the lock, and Listen does nothing without it.
 */
#include "app/wizard/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>

namespace plq {

SingleInstance::SingleInstance(const QString& name) : name_(name) {}

SingleInstance::~SingleInstance() {
  // The server goes first, while the lock still keeps a new copy from setting up its own socket at
  // the same path.
  server_.reset();
  if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

QString SingleInstance::Folder() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return dir.isEmpty() ? QStringLiteral("/tmp") : dir;
}

bool SingleInstance::Acquire() {
  QByteArray path = (Folder() + "/" + name_ + ".lock").toLocal8Bit();
  fd_ = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return true;
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  // Read before close, which may change errno. Any other failure of flock lets this copy run
  // without a lock.
  bool taken = errno == EWOULDBLOCK;
  close(fd_);
  fd_ = -1;
  return !taken;
}

void SingleInstance::Listen() {
  if (fd_ < 0) return;
  const QString path = Folder() + "/" + name_;
  // We hold the lock, so a socket file left there belongs to a copy that has ended.
  QLocalServer::removeServer(path);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_.get(), &QLocalServer::newConnection, [this] {
    // One signal may stand for several waiting connections.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  server_->listen(path);
}

void SingleInstance::NotifyRunning(int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(Folder() + "/" + name_);
  if (!socket.waitForConnected(timeoutMs)) return;
  socket.write(name_.toUtf8() + '\n');
  socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
}

}  // namespace plq
