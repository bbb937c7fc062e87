/*
 * Builds the host's web windows and links their pages to native code. QtShell registers a custom
 * URL scheme and creates one shared QWebEngineProfile, whose SchemeHandler serves the embedded
 * files, and a HostView for each window definition. Each view owns a Bridge, exposed to its page
 * over QWebChannel as "quillora": through it pages invoke commands, subscribe to events, send
 * events to other windows and run window operations. HostPage and a urlChanged hook keep every
 * window on the app's own origin. QtWindow checks its view before each call and reports the window
 * gone when there is none.
 */
#include "qt_shell.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/command_args.h"
#include "core/content.h"
#include "os/os.h"
#include "qt_text.h"
#include "window_ops.h"

namespace quillora::shell {

namespace {

// Keeps a window on the app's own pages: links, scripts and drops that would
// take it elsewhere are refused.
class HostPage : public QWebEnginePage {
 public:
  HostPage(QtShell& shell, QWebEngineProfile* profile, QObject* parent)
      : QWebEnginePage(profile, parent), shell_(shell) {}

 protected:
  // Subframes may go anywhere; only main-frame navigation is checked against the app's origin.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (!isMainFrame || shell_.isOwnPage(url)) return true;
    std::fprintf(stderr, "Quillora: refused to leave the app for %s\n", url.toDisplayString().toUtf8().constData());
    return false;
  }

 private:
  QtShell& shell_;
};

}  // namespace

// ---------------------------------------------------------------- HostView

HostView::HostView(QtShell& shell, const context::WindowDef& def, QWebEngineProfile* profile)
    : shell_(shell), label_(qs(def.label)), skipTaskbar_(def.skipTaskbar), entry_(shell.pageUrl(def.url)) {
  Qt::WindowFlags flags = Qt::Window;
  // Tool replaces Window rather than adding to it; showEvent also asks the os layer to keep the
  // window off the taskbar.
  if (def.skipTaskbar) flags = Qt::Tool;
  if (!def.decorations) flags |= Qt::FramelessWindowHint;
  if (!def.shadow) flags |= Qt::NoDropShadowWindowHint;
  if (def.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  setWindowTitle(qs(def.title));
  resize(def.width, def.height);
  // A minimum is set only when either side is positive; the other side then gets 0.
  if (def.minWidth > 0 || def.minHeight > 0) setMinimumSize(def.minWidth, def.minHeight);
  setAcceptDrops(true);

  // The page is parented to the view, so it is deleted with it.
  auto* page = new HostPage(shell, profile, this);
  // A file or link dropped on a page goes to the page's own handlers; it
  // never replaces the page.
  page->settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  // Both the widget and the page must be transparent for the desktop to show through.
  if (def.transparent) {
    setAttribute(Qt::WA_TranslucentBackground);
    page->setBackgroundColor(Qt::transparent);
  }
  // The bridge is parented to the view, so it dies with the window; callers hold it by QPointer.
  bridge_ = new Bridge(shell, this);
  channel_ = new QWebChannel(this);
  // Page scripts find the bridge on the channel under this name.
  channel_->registerObject(QStringLiteral("quillora"), bridge_);
  page->setWebChannel(channel_);

  // Injected at document creation into the main world, so the channel library exists before any
  // page script runs.
  QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  channelScript.open(QIODevice::ReadOnly);
  QWebEngineScript channelJs;
  channelJs.setName(QStringLiteral("qwebchannel"));
  channelJs.setSourceCode(QString::fromUtf8(channelScript.readAll()));
  channelJs.setInjectionPoint(QWebEngineScript::DocumentCreation);
  channelJs.setWorldId(QWebEngineScript::MainWorld);
  channelJs.setRunsOnSubFrames(false);
  QWebEngineScript labelJs;
  labelJs.setName(QStringLiteral("quillora-shell"));
  // The pages show the system's language: its preferred languages travel with the window's label.
  const QJsonObject shellInfo{{QStringLiteral("label"), label_},
                              {QStringLiteral("tray"), shell.trayAvailable()},
                              {QStringLiteral("languages"),
                               QJsonArray::fromStringList(QLocale::system().uiLanguages())}};
  // The JSON is embedded as a script literal; Object.freeze makes it read-only to the page.
  // Example: {"label":"control","tray":true,"languages":["en-US"]}.
  labelJs.setSourceCode(QStringLiteral("window.__QUILLORA_SHELL__ = Object.freeze(%1);")
                            .arg(QString::fromUtf8(QJsonDocument(shellInfo).toJson(QJsonDocument::Compact))));
  labelJs.setInjectionPoint(QWebEngineScript::DocumentCreation);
  labelJs.setWorldId(QWebEngineScript::MainWorld);
  labelJs.setRunsOnSubFrames(false);
  page->scripts().insert(channelJs);
  page->scripts().insert(labelJs);
  // A dead renderer takes its subscriptions with it, so the listener counts are cleared.
  connect(page, &QWebEnginePage::renderProcessTerminated, bridge_, &Bridge::forgetListeners);
  // Some addresses (about:blank) are opened inside the page without asking
  // first: a window that lands on one is taken back to the app.
  connect(page, &QWebEnginePage::urlChanged, this, [this, page](const QUrl& url) {
    if (url.isEmpty() || shell_.isOwnPage(url)) return;
    std::fprintf(stderr, "Quillora: refused to leave the app for %s\n", url.toDisplayString().toUtf8().constData());
    // entry_ is the window's start page, resolved once in the constructor.
    page->load(entry_);
  });
  setPage(page);

  if (def.center) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // The window's defined size is centred on the available area. For example, a centre at (960,
      // 540) and 800×600 give (560, 240).
      move(area.center() - QPoint(def.width / 2, def.height / 2));
    }
  }
}

void HostView::closeEvent(QCloseEvent* event) {
  // A true answer means a handler keeps the window open, so the close is ignored.
  if (shell_.windowEvent(label_, WindowEventKind::CloseRequested)) {
    event->ignore();
    return;
  }
  QWebEngineView::closeEvent(event);
}

void HostView::showEvent(QShowEvent* event) {
  QWebEngineView::showEvent(event);
  // The filter is installed once, on the first show that has a native window.
  if (QWindow* w = windowHandle(); w && !watchingExpose_) {
    w->installEventFilter(this);
    watchingExpose_ = true;
  }
  // This is reapplied on every show.
  if (skipTaskbar_) os::setSkipTaskbar(static_cast<std::uintptr_t>(winId()), true);
}

void HostView::changeEvent(QEvent* event) {
  // Minimising passes through intermediate states (under openbox a maximised
  // window reports "normal" on its way to "minimised"); only a change between
  // two shown states says what a restore should bring back.
  if (event->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    // Example: Normal to Maximized records Maximized; Maximized to Minimized leaves it unchanged
    // for unminimize.
    if (!(before & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) restored_ = windowState();
  }
  QWebEngineView::changeEvent(event);
}

void HostView::showKeepingInputState() {
  // Only a window shown again after being hidden needs its input region resent.
  const bool wasHidden = !isVisible();
  show();
  if (wasHidden && (windowFlags() & Qt::WindowTransparentForInput)) {
    // The state is reapplied now and, through the flag, once more at the next expose, when the
    // window is actually on screen.
    reapplyInputOnExpose_ = true;
    reapplyInputState();
  }
}

// The window manager gives a window it maps again a fresh input region, taken
// when it manages the window: click-through is sent again once the window is on
// screen, or clicks stop reaching both windows.
void HostView::reapplyInputState() {
  QWindow* w = windowHandle();
  if (!w || !(w->flags() & Qt::WindowTransparentForInput)) return;
  // Clearing and then setting the flag forces a fresh input region; setting it while already set
  // would change nothing.
  w->setFlag(Qt::WindowTransparentForInput, false);
  w->setFlag(Qt::WindowTransparentForInput, true);
}

bool HostView::eventFilter(QObject* watched, QEvent* event) {
  // The flag is cleared first, so the reapply happens once per show.
  if (watched == windowHandle() && event->type() == QEvent::Expose && reapplyInputOnExpose_ &&
      windowHandle()->isExposed()) {
    reapplyInputOnExpose_ = false;
    reapplyInputState();
  }
  return QWebEngineView::eventFilter(watched, event);
}

void HostView::unminimize() {
  if (!(windowState() & Qt::WindowMinimized)) return;
  const Qt::WindowStates target = restored_ & ~Qt::WindowMinimized;
  setWindowState(target);
}

// ---------------------------------------------------------------- Bridge

Bridge::Bridge(QtShell& shell, HostView* view) : QObject(view), shell_(shell), view_(view) {}

void Bridge::reject(int id, const QString& message) {
  // The message goes through the current texts, which set_language can change, and is then encoded
  // as JSON.
  emit reply(id, false, encode(qs(shell_.texts().failure(message.toStdString()))));
}

// A document cannot hold a bare value, so it is wrapped in an array and the brackets are cut off.
// For example, "hi" becomes ["hi"] and then "hi".
QString Bridge::encode(const QJsonValue& value) {
  const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(list.mid(1, list.size() - 2));
}

void Bridge::invoke(int id, const QString& command, const QJsonObject& args) {
  shell_.runCommand(*this, id, command, args);
  // A command that needs staged data must take it before returning, as the save commands do by
  // moving it into their worker.
  staged_.remove(id);  // the command took what it needed
}

// Counted per event, so several subscribers in one page can each unlisten.
void Bridge::listen(const QString& event) { ++listeners_[event]; }

void Bridge::unlisten(const QString& event) {
  // An unknown event is ignored; the entry is erased at zero, so isListening turns false.
  if (auto it = listeners_.find(event); it != listeners_.end() && --it.value() <= 0) listeners_.erase(it);
}

void Bridge::emitTo(int id, const QJsonValue& label, const QJsonValue& event, const QJsonValue& payload) {
  if (!label.isString() || !event.isString() || event.toString().isEmpty())
    return reject(id, QStringLiteral("emitTo needs a window label and an event name"));
  // Page-to-page events are fire and forget: a window that is not there, or
  // not listening yet, simply does not hear them.
  if (Bridge* target = shell_.bridgeFor(label.toString())) target->deliver(event.toString(), payload);
  resolve(id, QJsonValue::Null);
}

void Bridge::windowOp(int id, const QString& op, const QJsonObject& a) {
  const context::App& app = shell_.app();
  const auto listed = [](std::span<const std::string_view> names, const QString& name) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return qs(n) == name; });
  };
  const bool permitted = listed(app.permissionWindows, view_->label());
  const bool allowed = listed(app.allowedWindowOps, op);
  const WindowOp* known = findWindowOp(op);
  // An op that is allowed, or known but refused, is reported as not allowed when a list check
  // fails; any other op is called unknown.
  if (!allowed || !permitted) {
    if ((known && known->refused()) || allowed)
      return reject(id, QStringLiteral("window operation `%1` is not allowed").arg(op));
    return reject(id, QStringLiteral("unknown window operation `%1`").arg(op));
  }
  // An op that passes both lists but has no implementation, or is refused, is also called unknown.
  if (!known || known->refused()) return reject(id, QStringLiteral("unknown window operation `%1`").arg(op));
  const WindowOpResult result = known->run(*view_, op.toUtf8().constData(), a);
  if (!result.ok()) return reject(id, qs(result.error));
  resolve(id, *result.value);
}

// ---------------------------------------------------------------- SchemeHandler

SchemeHandler::SchemeHandler(const context::App& app, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), app_(app), policy_(contentPolicy(app)) {}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // The path, without query, is taken percent-encoded and looked up among the app's embedded
  // files.
  const QByteArray path = job->requestUrl().path(QUrl::FullyEncoded).toUtf8();
  const context::EmbeddedFile* file = lookupFile(std::string_view(path.constData(), path.size()), app_.files);
  // A file that fails to decompress is treated as missing.
  std::optional<std::string> body = file ? decompress(*file) : std::nullopt;
  if (!body) {
    std::fprintf(stderr, "Quillora: no embedded file for %s\n", job->requestUrl().toString().toUtf8().constData());
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Only HTML gets the content policy written into it.
  if (file->mime == "text/html") *body = withContentPolicy(*body, policy_);
  // The buffer is parented to the job, so it lives as long as the request.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(body->data(), static_cast<qsizetype>(body->size())));
  job->reply(QByteArray(file->mime.data(), static_cast<qsizetype>(file->mime.size())), buffer);
}

// ---------------------------------------------------------------- QtWindow

std::string QtWindow::label() const { return view_ ? view_->label().toStdString() : std::string(); }

namespace {
Status gone() { return Status::failure("the window no longer exists"); }
}  // namespace

Status QtWindow::show() {
  if (!view_) return gone();
  view_->showKeepingInputState();
  return Status::success();
}
Status QtWindow::hide() {
  if (!view_) return gone();
  view_->hide();
  return Status::success();
}
Status QtWindow::unminimize() {
  if (!view_) return gone();
  view_->unminimize();
  return Status::success();
}
Status QtWindow::setFocus() {
  if (!view_) return gone();
  view_->raise();
  view_->activateWindow();
  return Status::success();
}
Status QtWindow::maximize() {
  if (!view_) return gone();
  // The other state flags are kept; only Minimized is dropped before Maximized is added.
  view_->setWindowState((view_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
  return Status::success();
}
Status QtWindow::setTitle(const std::string& title) {
  if (!view_) return gone();
  view_->setWindowTitle(QString::fromStdString(title));
  return Status::success();
}
std::optional<bool> QtWindow::isMinimized() {
  if (!view_) return std::nullopt;
  return bool(view_->windowState() & Qt::WindowMinimized);
}
std::optional<bool> QtWindow::isVisible() {
  if (!view_) return std::nullopt;
  return view_->isVisible();
}

// ---------------------------------------------------------------- QtShell

QtShell::QtShell(const context::App& app) : app_(app) {}

QtShell::~QtShell() { destroyWindows(); }

QUrl QtShell::pageUrl(std::string_view page) const {
  if (pageBase_.isValid()) return pageBase_.resolved(QUrl(qs(page)));
  return QUrl(qs(app_.scheme) + "://" + qs(app_.schemeHost) + "/" + qs(page));
}

bool QtShell::isOwnPage(const QUrl& url) const {
  // Only scheme, host and port are compared, so any path on the app's origin counts as its own.
  const QUrl base = pageBase_.isValid() ? pageBase_ : pageUrl("");
  return url.scheme() == base.scheme() && url.host() == base.host() && url.port() == base.port();
}

void QtShell::registerScheme(const context::App& app) {
  QWebEngineUrlScheme scheme(QByteArray(app.scheme.data(), static_cast<qsizetype>(app.scheme.size())));
  // Host syntax gives the URLs a host part, which isOwnPage compares; this registration must
  // happen before the web engine starts.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void QtShell::createWindows() {
  const QString id = qs(app_.identifier);
  // One profile for both windows: one origin, one local storage, kept in a
  // per-user folder named after the identifier.
  profile_ = new QWebEngineProfile(id);
  profile_->setPersistentStoragePath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + id +
                                     "/webview");
  profile_->setCachePath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/" + id);
  profile_->installUrlSchemeHandler(QByteArray(app_.scheme.data(), static_cast<qsizetype>(app_.scheme.size())),
                                    new SchemeHandler(app_, profile_));
  HostView* firstShown = nullptr;
  QList<QPointer<HostView>> hidden;
  for (const context::WindowDef& def : app_.windows) {
    auto* view = new HostView(*this, def, profile_);
    // Closing a window deletes its view; window() then reports the label as missing.
    view->setAttribute(Qt::WA_DeleteOnClose);
    windows_[std::string(def.label)] = std::make_unique<QtWindow>(view);
    if (def.visible) {
      view->load();
      view->show();
      if (def.focus) view->activateWindow();
      if (!firstShown) firstShown = view;
    } else {
      hidden.push_back(view);
    }
  }
  // Hidden windows load once the first visible page has: on a small machine the
  // pages would otherwise share the processor while the teacher waits for one.
  auto loadHidden = [hidden] {
    for (const QPointer<HostView>& view : hidden)
      if (view) view->load();
  };
  // With no visible window, the hidden ones load at once.
  if (!firstShown) return loadHidden();
  // Both the connection and the timer use profile_ as their context, so they end when the profile
  // is deleted.
  QObject::connect(firstShown->page(), &QWebEnginePage::loadFinished, profile_, loadHidden, Qt::SingleShotConnection);
  // In case that page never finishes, the others do not wait for it.
  QTimer::singleShot(std::chrono::seconds(5), profile_, loadHidden);
}

void QtShell::destroyWindows() {
  for (auto& [label, window] : windows_)
    if (HostView* v = window->view()) delete v;
  windows_.clear();
  delete profile_;
  profile_ = nullptr;
}

Window* QtShell::window(std::string_view label) {
  auto it = windows_.find(label);
  // The entry stays after its view is deleted, so a missing view also counts as no window.
  if (it == windows_.end() || !it->second->view()) return nullptr;
  return it->second.get();
}

Bridge* QtShell::bridgeFor(const QString& label) {
  // The cast holds because windows_ stores only QtWindow objects.
  auto* w = static_cast<QtWindow*>(window(label.toStdString()));
  return w ? w->view()->bridge() : nullptr;
}

Status QtShell::emitTo(std::string_view label, std::string_view event, std::string_view payloadJson) {
  Bridge* target = bridgeFor(qs(label));
  if (!target) return Status::failure("no window labelled " + std::string(label));
  const QString name = qs(event);
  // An event nobody listens for is lost; report it so a close is never swallowed.
  if (!target->isListening(name))
    return Status::failure("the page in " + std::string(label) + " does not listen for " + std::string(event));
  // Wrapping the payload in brackets parses any JSON value; an empty or invalid payload is
  // delivered as null.
  const QJsonDocument doc = QJsonDocument::fromJson("[" + QByteArray(payloadJson.data(), payloadJson.size()) + "]");
  target->deliver(name, doc.isArray() && !doc.array().isEmpty() ? doc.array().first() : QJsonValue());
  return Status::success();
}

void QtShell::requestExit(int code) {
  // Without an application object, the process exits at once.
  if (QCoreApplication::instance()) QCoreApplication::exit(code);
  else std::exit(code);
}

void QtShell::runCommand(Bridge& bridge, int id, const QString& command, const QJsonObject& args) {
  if (commands_) commands_(bridge, id, command, args);
  else bridge.reject(id, QStringLiteral("unknown command `%1`").arg(command));
}

bool QtShell::windowEvent(const QString& label, WindowEventKind kind) {
  // With no handler set, a close always proceeds.
  return windowEvents_ ? windowEvents_(label.toStdString(), kind) : false;
}

}  // namespace quillora::shell
