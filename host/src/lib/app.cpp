// The assembly: single instance first, then the shortcut facility, the setup
// step, the window-event handler and the command handler, then the event loop.
#include "app.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "../command_handler.h"
#include "../events.h"
#include "../os/os.h"
#include "../shell/context.h"
#include "../shell/qt_shell.h"
#include "../shortcut_upkeep.h"
#include "setup.h"

namespace quillora {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// ------------------------------------------------------------ single instance

QString instanceName(const context::App& app) {
#ifdef Q_OS_WIN
  const QString user = qEnvironmentVariable("USERNAME");
#else
  const QString user = QString::number(getuid());
#endif
  return qs(app.identifier) + "-" + user;
}

// Hands over to a running instance; true when one took it.
bool handOver(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(1000)) return false;
  const QJsonObject message{{"args", QJsonArray::fromStringList(QCoreApplication::arguments())},
                            {"cwd", QDir::currentPath()}};
  socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n");
  socket.waitForBytesWritten(1000);
  socket.waitForReadyRead(1000);  // the running instance acknowledges once it has acted
  socket.disconnectFromServer();
  return true;
}

// ------------------------------------------------------------ global shortcut

class ShortcutFacility : public QAbstractNativeEventFilter {
 public:
  using Handler = std::function<void(const Shortcut&, KeyState)>;
  explicit ShortcutFacility(Handler handler) : handler_(std::move(handler)) {}

  Status registerShortcut(const Shortcut& shortcut) {
    if (!(shortcut == kToggleShortcut)) return Status::failure("only Control+Alt+A can be registered");
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return Status::failure("global shortcuts need an X11 display");
    auto grab = os::grabToggleChord(x11->display(), x11->connection(), 0);
    if (!grab.ok()) return Status::failure(grab.error);
    grab_ = *grab.value;
    qApp->installNativeEventFilter(this);
    return Status::success();
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const os::KeyEvent ev = os::readKeyEvent(grab_, message);
    if (!ev.isKey) return false;
    handler_(Shortcut{ev.modifiers, ev.key}, ev.pressed ? KeyState::Pressed : KeyState::Released);
    return false;
  }

 private:
  Handler handler_;
  os::ChordGrab grab_{};
};

// ------------------------------------------------------------ tray

// Reads the X11 tray widget's own mouse events, so a left click acts on its
// release as on other systems.
class TrayMouse : public QObject {
 public:
  explicit TrayMouse(std::function<void(const TrayEvent&)> handler) : handler_(std::move(handler)) {}
  bool eventFilter(QObject* obj, QEvent* event) override {
    if (!obj->isWidgetType() || qstrcmp(obj->metaObject()->className(), "QSystemTrayIconSys") != 0) return false;
    TrayEvent ev;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        const auto* me = static_cast<QMouseEvent*>(event);
        ev.kind = event->type() == QEvent::MouseButtonDblClick ? TrayEvent::DoubleClick : TrayEvent::Click;
        ev.button = me->button() == Qt::LeftButton    ? MouseButton::Left
                    : me->button() == Qt::RightButton ? MouseButton::Right
                                                      : MouseButton::Middle;
        ev.state = event->type() == QEvent::MouseButtonRelease ? ButtonState::Up : ButtonState::Down;
        break;
      }
      case QEvent::Enter: ev.kind = TrayEvent::Enter; break;
      case QEvent::Leave: ev.kind = TrayEvent::Leave; break;
      case QEvent::MouseMove: ev.kind = TrayEvent::Move; break;
      default: return false;
    }
    handler_(ev);
    return false;
  }

 private:
  std::function<void(const TrayEvent&)> handler_;
};

class QtFacilities : public Facilities {
 public:
  QtFacilities(shell::QtShell& shell, ShortcutFacility& shortcuts) : shell_(shell), shortcuts_(shortcuts) {}
  ~QtFacilities() override {
    if (tray_) tray_->hide();
  }

  void tidyShortcuts(std::string_view title) override { quillora::tidyShortcuts(title); }
  Status registerShortcut(const Shortcut& s) override { return shortcuts_.registerShortcut(s); }

  Status createTray(std::string_view tooltip) override {
    menu_ = std::make_unique<QMenu>();
    for (const MenuItem& item : kTrayMenu) {
      QAction* action = menu_->addAction(qs(item.text));
      action->setObjectName(qs(item.id));
      const std::string id(item.id);
      QObject::connect(action, &QAction::triggered, [this, id] { onMenuEvent(shell_, id); });
    }
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setObjectName(qs(kTrayId));
    tray_->setToolTip(qs(tooltip));
    if (!qApp->windowIcon().isNull()) tray_->setIcon(qApp->windowIcon());
    tray_->setContextMenu(menu_.get());
    if (QGuiApplication::platformName() == "xcb") {
      trayMouse_ = std::make_unique<TrayMouse>([this](const TrayEvent& e) { onTrayEvent(shell_, e); });
      qApp->installEventFilter(trayMouse_.get());
    } else {
      QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
          onTrayEvent(shell_, TrayEvent{TrayEvent::Click, MouseButton::Left, ButtonState::Up});
      });
    }
    tray_->show();
    return Status::success();
  }

 private:
  shell::QtShell& shell_;
  ShortcutFacility& shortcuts_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<TrayMouse> trayMouse_;
};

void passBrowserArguments(const context::App& app) {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.isEmpty()) flags += ' ';
  flags += QByteArray(app.browserArgs.data(), static_cast<qsizetype>(app.browserArgs.size()));
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace

int run(int argc, char** argv) {
  const context::App& config = context::app();
  passBrowserArguments(config);
  shell::QtShell::registerScheme(config);
#if defined(Q_OS_LINUX)
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::cerr << "error while starting Quillora Prototypes: no display to show the windows on\n";
    return 1;
  }
#endif
  // Without a graphics device OpenGL would only be emulated on the processor,
  // which costs memory and start-up time and draws no faster: draw in
  // software instead, unless the user chose otherwise.
  if (os::withoutGraphicsDevice() && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  } else {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  }
  QApplication::setApplicationName(qs(config.identifier));
  QApplication::setApplicationVersion(qs(config.version));
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QIcon icon;
  for (const char* file : {":/icons/32x32.png", ":/icons/128x128.png", ":/icons/128x128@2x.png"}) icon.addFile(file);
  QApplication::setWindowIcon(icon);

  shell::QtShell shell(config);
#ifdef QUILLORA_DEV_URL
  // Development build: the windows follow the UI's development server, so a
  // change to the UI shows without rebuilding the host.
  shell.loadPagesFrom(QUrl(QStringLiteral(QUILLORA_DEV_URL "/")));
  std::cerr << "Quillora: development build, pages come from " QUILLORA_DEV_URL "\n";
#endif

  // 1. Single instance.
  const QString name = instanceName(config);
  if (handOver(name)) return 0;
  QLocalServer server;
  if (!server.listen(name)) {
    QLocalServer::removeServer(name);  // left behind by a run that crashed
    if (!server.listen(name)) {
      std::cerr << "error while starting Quillora Prototypes: " << server.errorString().toStdString() << "\n";
      return 1;
    }
  }
  QObject::connect(&server, &QLocalServer::newConnection, [&] {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [&shell, socket] {
        if (!socket->canReadLine()) return;
        socket->readAll();  // the second launch's arguments are not used
        showControl(shell);
        socket->write("ok\n");
        socket->flush();
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });

  // 2. Global shortcut facility, holding the toggle shortcut.
  const Shortcut toggleShortcut = kToggleShortcut;
  ShortcutFacility shortcuts(
      [&shell, toggleShortcut](const Shortcut& s, KeyState state) { onShortcut(shell, toggleShortcut, s, state); });
  QtFacilities facilities(shell, shortcuts);

  // 3. Setup step, once the event loop runs and the windows exist.
  QTimer::singleShot(0, &application, [&] {
    shell.createWindows();
    const Status s = setupStep(shell, facilities, toggleShortcut, config.version, std::cerr);
    if (!s.ok) {
      std::cerr << "error while starting Quillora Prototypes: setup failed: " << s.error << "\n";
      QCoreApplication::exit(1);
    }
  });
  // 4. Window events.
  shell.setWindowEventHandler([&shell](std::string_view label, WindowEventKind kind) {
    return onWindowEvent(shell, label, kind);
  });
  // 5. Commands.
  shell.setCommandHandler([&shell](shell::Bridge& bridge, int id, const QString& command, const QJsonObject& args) {
    handleCommand(shell, bridge, id, command, args);
  });

  // 6. Run.
  const int code = application.exec();
  qApp->removeNativeEventFilter(&shortcuts);
  shell.destroyWindows();
  return code;
}

}  // namespace quillora
