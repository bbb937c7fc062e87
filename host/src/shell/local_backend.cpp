/*
 * Runs a PostgreSQL cluster and the backend server as child processes for an installed host, and
 * reports progress through state_ and the changed signal. start first probes the backend's health
 * address: if something answers, it is used as it is. Otherwise prepareDatabase creates or starts
 * the cluster and database on a pool thread. Then, on the main thread, startServer launches the
 * backend and pollHealth retries until it answers, after which announceReady fetches the student
 * address and sets Ready. serverFinished restarts a backend that dies after being ready, within a
 * restart budget. setRoomMode restarts it on another address and completes through the roomDone_
 * callback. stop ends what this host started.
 */
#include "shell/local_backend.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

#include "core/command_args.h"
#include "shell/qt_shell.h"
#include "shell/qt_text.h"

namespace quillora {

namespace {

QStringList qlist(const std::vector<std::string>& v) {
  QStringList out;
  for (const auto& s : v) out << qs(s);
  return out;
}

// Read, write and execute for the owner only; execute on a folder is what lets the owner enter it.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// mkpath also succeeds on an existing folder, so the permissions are reapplied each time; a
// failure of either step returns false.
bool makePrivateFolder(const QString& path) { return QDir().mkpath(path) && QFile::setPermissions(path, kOwnerOnly); }

// The file is opened for every line; if it cannot be opened, the line is dropped without an error.
void appendLog(const QString& file, const QString& line) {
  QFile f(file);
  if (f.open(QIODevice::Append | QIODevice::Text))
    f.write(
        (QDateTime::currentDateTime().toString(Qt::ISODate) + QStringLiteral(" quillora: ") + line + '\n').toUtf8());
}

// Runs one step to its end, its output appended to the log; true when it succeeded.
bool runStep(const QString& logFile, const QString& program, const QStringList& args, int timeoutMs) {
  // The command line is logged before it starts, so a step that hangs still shows what ran.
  appendLog(logFile, program + ' ' + args.join(' '));
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setStandardOutputFile(logFile, QIODevice::Append);
  p.start(program, args);
  // A program that fails to start or outlasts timeoutMs is killed and waited for, so no child is
  // left running; the step counts as failed.
  if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    appendLog(logFile, program + QStringLiteral(" did not finish"));
    return false;
  }
  // Success needs both a normal exit and code 0; a crash fails even if it reports code 0.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

LocalBackend::LocalBackend(QString url, QString publishableKey, backend::Layout layout)
    : url_(std::move(url)), publishableKey_(std::move(publishableKey)), layout_(std::move(layout)),
      listen_(qs(backend::listenAddress(url_.toStdString()))), network_(new QNetworkAccessManager(this)) {
  // Requests to the local backend bypass any system proxy.
  network_->setProxy(QNetworkProxy::NoProxy);
}

// Destroying the object stops the children it started.
LocalBackend::~LocalBackend() { stop(); }

std::optional<backend::Layout> LocalBackend::installedLayout() {
  // <prefix>/bin/quillora beside <prefix>/libexec/quillora and <prefix>/share/quillora.
  const QDir prefix(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
  const QString server = prefix.absoluteFilePath(QStringLiteral("libexec/quillora/quillora-backend"));
  // Without an executable backend under the prefix, the program counts as run from a build tree.
  if (!QFileInfo(server).isExecutable()) return std::nullopt;
  backend::Layout l;
  l.backendBin = server.toStdString();
  l.shareDir = prefix.absoluteFilePath(QStringLiteral("share/quillora")).toStdString();
  // The PostgreSQL binaries' folder is fixed when the program is built.
  l.pgBinDir = QUILLORA_PG_BINDIR;
  l.dataDir = (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quillora"))
                  .toStdString();
  return l;
}

QJsonObject LocalBackend::status() const {
  // Indexed by the State value, so the order must match the enum: Off=0, Preparing=1, Ready=2,
  // Failed=3.
  static const char* names[] = {"off", "preparing", "ready", "failed"};
  return {{QStringLiteral("state"), QLatin1String(names[static_cast<int>(state_)])},
          {QStringLiteral("message"), message_},
          {QStringLiteral("room"), room_},
          {QStringLiteral("owned"), owned_},
          {QStringLiteral("studentUrl"), studentUrl_}};
}

// Every change emits changed, which attachLocalBackend forwards to the control page.
void LocalBackend::setState(State state, const QString& message) {
  state_ = state;
  message_ = message;
  emit changed();
}

void LocalBackend::log(const QString& line) { appendLog(qs(backend::logFile(layout_)), line); }

void LocalBackend::start() {
  if (listen_.isEmpty()) return;  // the build talks to a hosted service
  setState(State::Preparing, qs(backend::kPreparing));
  // Any answer without an error counts as a running backend. In that case owned_, server_ and
  // pgStarted_ stay unset, so stop and setRoomMode leave that backend alone.
  QNetworkRequest request(QUrl(url_ + QStringLiteral("/auth/v1/health")));
  request.setTransferTimeout(2000);
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError) {
      // Another launch, a terminal or an earlier run left one running: use it.
      setState(State::Ready);
      return;
    }
    // Any error, a timeout included, leads to preparing a database.
    prepareDatabase();
  });
}

void LocalBackend::prepareDatabase() {
  // initdb and a first start take seconds: off the thread that paints the windows.
  QPointer<LocalBackend> self(this);
  QThreadPool::globalInstance()->start([self, l = layout_] {
    const QString logFile = qs(backend::logFile(l));
    auto run = [&logFile](const QString& program, const QStringList& args, int timeoutMs) {
      return runStep(logFile, program, args, timeoutMs);
    };
    const QString bin = qs(l.pgBinDir) + '/';
    const QString data = qs(backend::clusterDir(l));
    const QString run_ = qs(backend::socketDir(l));
    // Each step runs only if every earlier one succeeded, so ok carries the first failure through
    // to the end.
    bool ok = makePrivateFolder(qs(l.dataDir)) && makePrivateFolder(qs(l.dataDir) + QStringLiteral("/pg"));
    // PG_VERSION marks an initialised cluster; without it, the folder is cleared and initdb gets
    // up to two minutes.
    if (ok && !QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) {
      // What a failed first start left is no cluster yet; initdb wants an empty folder.
      QDir(data).removeRecursively();
      ok = run(bin + QStringLiteral("initdb"), qlist(backend::initdbArguments(l)), 120000);
      QFile conf(data + QStringLiteral("/postgresql.conf"));
      // The settings are appended to postgresql.conf; a write of zero bytes also counts as
      // failure.
      ok = ok && conf.open(QIODevice::Append) && conf.write(qs(backend::clusterSettings(l)).toUtf8()) > 0;
    }
    ok = ok && makePrivateFolder(run_);
    const QString pgLog = qs(l.dataDir) + QStringLiteral("/pg/server.log");
    // pg_ctl status exits with 0 only when a server runs on this data folder, and then no second
    // start is attempted.
    const bool running = ok && run(bin + QStringLiteral("pg_ctl"),
                                   {QStringLiteral("-D"), data, QStringLiteral("status")}, 10000);
    // -w makes pg_ctl wait up to the 60 seconds given by -t; the 90-second limit leaves it room to
    // finish.
    if (ok && !running)
      ok = run(bin + QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), data, QStringLiteral("-l"), pgLog, QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("start")},
               90000);
    // Taken before createdb, so a failed createdb still records that the cluster is up, and stop
    // will shut it down.
    const bool pgUp = ok;
    if (ok) {
      // createdb fails on an existing database; the check first keeps the log clean.
      QProcess check;
      // With -tAc, psql prints a bare 1 when the database exists; any failure prints nothing, and
      // createdb is tried.
      check.start(bin + QStringLiteral("psql"),
                  {QStringLiteral("-h"), run_, QStringLiteral("-p"), QString::number(l.pgPort), QStringLiteral("-U"),
                   QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-tAc"),
                   QStringLiteral("select 1 from pg_database where datname = 'quillora'")});
      check.waitForFinished(30000);
      if (check.readAllStandardOutput().trimmed() != "1")
        ok = run(bin + QStringLiteral("createdb"),
                 {QStringLiteral("-h"), run_, QStringLiteral("-p"), QString::number(l.pgPort), QStringLiteral("-U"),
                  QStringLiteral("postgres"), QStringLiteral("quillora")},
                 30000);
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, ok, pgUp] {
          if (!self) return;
          // Set even on failure, so stop still shuts down a cluster that came up.
          self->pgStarted_ = pgUp;
          if (!ok) return self->setState(State::Failed, qs(backend::failureMessage(self->layout_)));
          // owned_ is set only here, once this host prepared the database; setRoomMode requires
          // it.
          self->owned_ = true;
          self->startServer();
        },
        Qt::QueuedConnection);
  });
}

void LocalBackend::startServer() {
  // In room mode, the address is derived from listen_ by roomListenAddress; otherwise listen_ is
  // used as it is.
  const QString listen = room_ ? qs(backend::roomListenAddress(listen_.toStdString())) : listen_;
  server_ = std::make_unique<QProcess>();
  server_->setProcessChannelMode(QProcess::MergedChannels);
  server_->setStandardOutputFile(qs(backend::logFile(layout_)), QIODevice::Append);
  // When a process fails to start, Qt emits errorOccurred and not finished, so both paths reach
  // serverFinished.
  connect(server_.get(), &QProcess::finished, this, &LocalBackend::serverFinished);
  connect(server_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) serverFinished();
  });
  const QStringList args = qlist(
      backend::backendArguments(layout_, listen.toStdString(), publishableKey_.toStdString()));
  // The key is replaced by "…" only in the logged line; the process still gets the real arguments.
  log(qs(layout_.backendBin) + ' ' +
      QStringList(args).replaceInStrings(publishableKey_, QStringLiteral("…")).join(' '));
  server_->start(qs(layout_.backendBin), args);
  // 900 tries, each with up to one second of transfer and then a 100 ms pause, give the backend at
  // least 90 seconds.
  pollHealth(900);  // the first start applies every migration
}

void LocalBackend::pollHealth(int triesLeft) {
  QProcess* server = server_.get();
  // Polling ends once the process is gone; a null server_ also ends it.
  if (!server || server->state() == QProcess::NotRunning) return;  // serverFinished says why
  QNetworkRequest request(QUrl(url_ + QStringLiteral("/auth/v1/health")));
  request.setTransferTimeout(1000);
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply, server, triesLeft] {
    reply->deleteLater();
    // If server_ was replaced since this request (a crash restart or a room change), the stale
    // answer is ignored, so it never drives the new process.
    if (server != server_.get()) return;
    if (reply->error() == QNetworkReply::NoError) return announceReady();
    if (triesLeft <= 0) {
      log(QStringLiteral("the backend did not answer"));
      // The kill leads to finished and then serverFinished, which records the failure.
      server_->kill();
      return;
    }
    QTimer::singleShot(100, this, [this, triesLeft] { pollHealth(triesLeft - 1); });
  });
}

void LocalBackend::announceReady() {
  // The address phones reach the server by, for the room setting to show.
  QNetworkRequest request(QUrl(url_ + QStringLiteral("/local/v1/student-url")));
  request.setTransferTimeout(2000);
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    // A failed or malformed answer leaves studentUrl_ empty, but the state still becomes Ready.
    studentUrl_ = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("studentUrl")).toString();
    setState(State::Ready);
    // exchange clears roomDone_ before the call, so the callback sees no pending change; the empty
    // text means success.
    if (auto done = std::exchange(roomDone_, nullptr)) done({});
  });
}

void LocalBackend::serverFinished() {
  // A stop in progress, or a server already handled, ends here.
  if (stopping_ || !server_) return;
  log(QStringLiteral("the backend stopped (exit code %1)").arg(server_->exitCode()));
  // This runs inside the process's own signal, so the object is released and deleted later rather
  // than right away.
  server_.release()->deleteLater();
  const bool wasReady = state_ == State::Ready;
  // Only a backend that had reached Ready is restarted, and only while restarts_ allows it; one
  // that dies while preparing fails at once.
  if (wasReady && restarts_.allow(backend::RestartBudget::Clock::now())) {
    // A class in progress reconnects on its own, as after any server restart.
    startServer();
    return;
  }
  const QString message = qs(backend::failureMessage(layout_));
  setState(State::Failed, message);
  // A pending room change learns of the failure through its callback.
  if (auto done = std::exchange(roomDone_, nullptr)) done(message);
}

void LocalBackend::setRoomMode(bool on, std::function<void(QString)> done) {
  if (!owned_ || !server_) return done(QStringLiteral("the class database was not started by Quillora"));
  // Only one change runs at a time: roomDone_ stays set until announceReady or serverFinished
  // calls it.
  if (roomDone_) return done(QStringLiteral("the backend is restarting"));
  room_ = on;
  roomDone_ = std::move(done);
  std::unique_ptr<QProcess> old = std::move(server_);
  // Disconnecting first keeps the deliberate termination from reaching serverFinished.
  old->disconnect(this);
  old->terminate();
  // This blocks the calling thread for up to 5 seconds before the kill.
  if (!old->waitForFinished(5000)) old->kill(), old->waitForFinished();
  setState(State::Preparing, qs(backend::kPreparing));
  startServer();
}

void LocalBackend::stop() {
  // stop runs once: the destructor calls it too.
  if (stopping_) return;
  stopping_ = true;
  if (server_) {
    server_->disconnect(this);
    server_->terminate();
    if (!server_->waitForFinished(5000)) server_->kill(), server_->waitForFinished();
    server_.reset();
  }
  // The cluster is stopped only if this host recorded it as up in prepareDatabase.
  if (pgStarted_)
    runStep(qs(backend::logFile(layout_)), qs(layout_.pgBinDir) + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), qs(backend::clusterDir(layout_)), QStringLiteral("-m"), QStringLiteral("fast"),
             QStringLiteral("-w"), QStringLiteral("stop")},
            30000);
  pgStarted_ = false;
}

std::unique_ptr<LocalBackend> attachLocalBackend(shell::QtShell& shell, const QString& url, const QString& key) {
  auto layout = LocalBackend::installedLayout();
  // Returns nullptr when the build has no url or the program has no installed layout.
  if (url.isEmpty() || !layout) return nullptr;
  auto backend = std::make_unique<LocalBackend>(url, key, *layout);
  // The backend itself is the context object, so the connection ends with it. The shell is
  // captured by reference, so it must outlive the backend. A page not listening misses the event
  // and can ask with local_backend_status.
  QObject::connect(backend.get(), &LocalBackend::changed, backend.get(), [&shell, b = backend.get()] {
    const QByteArray json = QJsonDocument(b->status()).toJson(QJsonDocument::Compact);
    (void)shell.emitTo(kControl, "local-backend", std::string_view(json.constData(), json.size()));
  });
  backend->start();
  return backend;
}

bool handleLocalBackendCommand(LocalBackend* backend, shell::Bridge& bridge, int id, const QString& command,
                               const QJsonObject& args) {
  if (command == QLatin1String("local_backend_status")) {
    // Without a backend, the answer is a bare "off" state.
    bridge.resolve(id, backend ? backend->status() : QJsonObject{{QStringLiteral("state"), QStringLiteral("off")}});
    return true;
  }
  // Returning false lets the caller pass the command on to other handlers.
  if (command != QLatin1String("set_room_mode")) return false;
  auto on = args::boolean(args, "set_room_mode", "on");
  if (!on.ok()) bridge.reject(id, qs(on.error));
  else if (!backend) bridge.reject(id, QStringLiteral("the class database was not started by Quillora"));
  else {
    // The callback may come much later, after a restart, so the bridge is held by QPointer and
    // skipped if it is gone.
    QPointer<shell::Bridge> target(&bridge);
    backend->setRoomMode(*on.value, [target, id, backend](const QString& error) {
      if (!target) return;
      if (error.isEmpty()) target->resolve(id, backend->status());
      else target->reject(id, error);
    });
  }
  return true;
}

}  // namespace quillora
