// The assembly: single instance first, then the shortcut facility, the setup
// step, the window-event handler and the command handler, then the event loop.
#include "app.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>
#include <iostream>
#include <memory>

#include "core/context.h"
#include "core/events.h"
#include "core/setup.h"
#include "core/shortcut_upkeep.h"
#include "os/os.h"
#include "shell/command_handler.h"
#include "shell/local_backend.h"
#include "shell/qt_shell.h"
#include "shell/qt_text.h"
#include "shell/qt_tray.h"
#include "shell/single_instance.h"

namespace quillora {

namespace {

// The global-shortcut facility: the system's listener, read from the event loop.
class ShortcutFacility {
 public:
  using Handler = os::ChordListener::Handler;
  explicit ShortcutFacility(Handler handler) : handler_(std::move(handler)) {}

  Status registerShortcut(const Shortcut& shortcut) {
    auto listener = os::listenForChord(shortcut, handler_);
    if (!listener.ok()) return Status::failure(listener.error);
    listener_ = std::move(*listener.value);
    if (const int fd = listener_->descriptor(); fd >= 0) {
      notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { listener_->dispatch(); });
      listener_->dispatch();  // anything that arrived while registering
    }
    return Status::success();
  }

 private:
  Handler handler_;
  std::unique_ptr<os::ChordListener> listener_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class QtFacilities : public Facilities {
 public:
  QtFacilities(shell::QtShell& shell, ShortcutFacility& shortcuts)
      : shell_(shell), shortcuts_(shortcuts), tray_(shell) {}

  void tidyShortcuts(std::string_view title) override { quillora::tidyShortcuts(title); }
  Status registerShortcut(const Shortcut& s) override { return shortcuts_.registerShortcut(s); }
  Status createTray(std::string_view tooltip) override { return tray_.create(tooltip, shell_.texts()); }
  void relabelTray(const HostTexts& texts) { tray_.relabel(texts); }
  bool trayAvailable() override { return shell_.trayAvailable(); }

 private:
  shell::QtShell& shell_;
  ShortcutFacility& shortcuts_;
  shell::QtTray tray_;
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
  if (const auto problem = os::displayProblem()) {
    std::cerr << "error while starting Quillora Prototypes: " << *problem << "\n";
    return 1;
  }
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
  shell::SingleInstance instance(QString::fromStdString(os::instanceName(config.identifier)));
  if (instance.handOver()) return 0;
  if (QString error; !instance.listen([&shell] { showControl(shell); }, error)) {
    std::cerr << "error while starting Quillora Prototypes: " << error.toStdString() << "\n";
    return 1;
  }

  // The class database of an installed program starts beside the windows.
#ifdef QUILLORA_LOCAL_BACKEND_URL
  auto localBackend = attachLocalBackend(shell, QStringLiteral(QUILLORA_LOCAL_BACKEND_URL),
                                         QStringLiteral(QUILLORA_PUBLISHABLE_KEY));
#else
  std::unique_ptr<LocalBackend> localBackend;
#endif

  // 2. Global shortcut facility, holding the toggle shortcut.
  const Shortcut toggleShortcut = kToggleShortcut;
  ShortcutFacility shortcuts(
      [&shell, toggleShortcut](const Shortcut& s, KeyState state) { onShortcut(shell, toggleShortcut, s, state); });
  QtFacilities facilities(shell, shortcuts);
  // The host's own texts start in the system's language; the control page may set another.
  std::vector<std::string> systemLanguages;
  for (const QString& tag : QLocale::system().uiLanguages()) systemLanguages.push_back(tag.toStdString());
  shell.setTexts(HostTexts::forLanguages(systemLanguages));
  shell.onTextsChanged([&facilities](const HostTexts& texts) { facilities.relabelTray(texts); });

  // 3. Setup step, once the event loop runs and the windows exist.
  QTimer::singleShot(0, &application, [&] {
    // Asked once, before the pages load, so the control page can say so too.
    shell.setTrayAvailable(os::trayAvailable());
    shell.createWindows();
    const Status s = setupStep(shell, facilities, toggleShortcut, config.version, std::cerr, shell.texts());
    if (!s.ok) {
      std::cerr << "error while starting Quillora Prototypes: setup failed: " << s.error << "\n";
      QCoreApplication::exit(1);
    }
  });
  // 4. Window events.
  shell.setWindowEventHandler(
      [&shell](std::string_view label, WindowEventKind kind) { return onWindowEvent(shell, label, kind); });
  // 5. Commands.
  shell.setCommandHandler(
      [&shell, &localBackend](shell::Bridge& bridge, int id, const QString& command, const QJsonObject& args) {
        if (!handleLocalBackendCommand(localBackend.get(), bridge, id, command, args))
          handleCommand(shell, bridge, id, command, args);
      });

  // 6. Run.
  const int code = application.exec();
  shell.destroyWindows();
  localBackend.reset();  // after the windows: stopping the database takes a moment
  return code;
}

}  // namespace quillora
