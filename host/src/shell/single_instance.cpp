#include "single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include "os/os.h"

namespace quillora::shell {

// The running instance first sends its process id; the later launch lets it
// take the foreground, then sends its arguments and working directory and
// waits until the running instance has acted.
bool SingleInstance::handOver() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(1000)) return false;
  if (!socket.canReadLine()) socket.waitForReadyRead(1000);
  bool ok = false;
  const qint64 pid = socket.readLine().trimmed().toLongLong(&ok);
  if (ok) os::allowForeground(pid);
  const QJsonObject message{{"args", QJsonArray::fromStringList(QCoreApplication::arguments())},
                            {"cwd", QDir::currentPath()}};
  socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n");
  socket.waitForBytesWritten(1000);
  socket.waitForReadyRead(1000);  // acknowledged once the running instance has acted
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::listen(std::function<void()> onHandOver, QString& error) {
  // Only the same user may hand over.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(name_)) {
    QLocalServer::removeServer(name_);  // left behind by a run that crashed
    if (!server_.listen(name_)) {
      error = server_.errorString();
      return false;
    }
  }
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this, onHandOver] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      socket->write(QByteArray::number(static_cast<qlonglong>(os::currentProcessId())) + "\n");
      socket->flush();
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onHandOver] {
        if (!socket->canReadLine()) return;
        socket->readAll();  // the later launch's arguments are not used
        onHandOver();
        socket->write("ok\n");
        socket->flush();
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  return true;
}

}  // namespace quillora::shell
