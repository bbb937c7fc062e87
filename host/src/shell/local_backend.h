#pragma once
// The class database of an installed host: when no backend answers at the
// build's address, the host makes the user's own PostgreSQL cluster, starts
// the local backend over it, restarts a backend that dies, and stops both when
// it quits. A host run from a build tree leaves all this to `make run`.
#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/backend_plan.h"

class QNetworkAccessManager;

namespace quillora {

namespace shell {
class Bridge;
class QtShell;
}  // namespace shell

class LocalBackend : public QObject {
  Q_OBJECT
 public:
  enum class State { Off, Preparing, Ready, Failed };

  // `url` and `publishableKey` are the build's; `layout` says where things are.
  LocalBackend(QString url, QString publishableKey, backend::Layout layout);
  ~LocalBackend() override;

  // The layout of an installed program, or nothing when run from a build tree.
  static std::optional<backend::Layout> installedLayout();

  void start();
  // Stops what this host started; a backend found running is left alone.
  void stop();
  // Restarts the backend on the room address (or back on loopback); `done`
  // gets an error text, empty on success.
  void setRoomMode(bool on, std::function<void(QString)> done);

  // {state, message, room, owned, studentUrl} for the control page.
  QJsonObject status() const;

 signals:
  void changed();

 private:
  void setState(State state, const QString& message = {});
  void prepareDatabase();
  void startServer();
  void pollHealth(int triesLeft);
  void announceReady();
  void serverFinished();
  void log(const QString& line);

  QString url_;
  QString publishableKey_;
  backend::Layout layout_;
  QString listen_;
  State state_ = State::Off;
  QString message_;
  QString studentUrl_;
  bool owned_ = false;
  bool room_ = false;
  bool stopping_ = false;
  bool pgStarted_ = false;
  std::unique_ptr<QProcess> server_;
  QNetworkAccessManager* network_;
  backend::RestartBudget restarts_;
  std::function<void(QString)> roomDone_;
};

// The installed host's backend, told to the control page as it changes; none
// for a build tree or a build for a hosted service (empty url).
std::unique_ptr<LocalBackend> attachLocalBackend(shell::QtShell& shell, const QString& url, const QString& key);

// Answers `local_backend_status` and `set_room_mode`; false for any other command.
bool handleLocalBackendCommand(LocalBackend* backend, shell::Bridge& bridge, int id, const QString& command,
                               const QJsonObject& args);

}  // namespace quillora
