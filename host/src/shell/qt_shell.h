#pragma once
// The shell on Qt WebEngine: windows by label, the page bridge over
// QWebChannel, host events, the permission set over window operations and the
// embedded-file scheme.
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "core/command_args.h"
#include "core/context.h"
#include "core/events.h"
#include "core/host_texts.h"
#include "core/shell.h"

class QWebEngineProfile;
class QWebChannel;

namespace quillora::shell {

class QtShell;
class Bridge;

class HostView : public QWebEngineView {
  Q_OBJECT
 public:
  HostView(QtShell& shell, const context::WindowDef& def, QWebEngineProfile* profile);
  const QString& label() const { return label_; }
  Bridge* bridge() const { return bridge_; }
  // Opens the window's page, once; not done on construction, so that windows can load in turn.
  void load() {
    if (std::exchange(loadStarted_, true)) return;
    page()->load(entry_);
  }
  // Back from minimised to the state before it (maximised stays maximised).
  void unminimize();
  // show(), keeping click-through when the window comes back from hidden.
  void showKeepingInputState();
  void reapplyInputState();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QtShell& shell_;
  QString label_;
  bool skipTaskbar_;
  Qt::WindowStates restored_ = Qt::WindowNoState;
  bool reapplyInputOnExpose_ = false;
  bool watchingExpose_ = false;
  Bridge* bridge_;
  QWebChannel* channel_;
  QUrl entry_;
  bool loadStarted_ = false;
};

// One per window, published to its page as the channel object "quillora".
class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(QtShell& shell, HostView* view);
  Q_INVOKABLE void invoke(int id, const QString& command, const QJsonObject& args);
  Q_INVOKABLE void windowOp(int id, const QString& op, const QJsonObject& args);
  Q_INVOKABLE void emitTo(int id, const QJsonValue& label, const QJsonValue& event, const QJsonValue& payload);
  Q_INVOKABLE void listen(const QString& event);
  Q_INVOKABLE void unlisten(const QString& event);
  // A part of a large argument, sent ahead of the call `id` that names it.
  Q_INVOKABLE void stage(int id, const QString& part) { args::stagePart(staged_[id], part); }
  // A new document starts with no listeners; a second bridge in the same
  // document (same time origin) keeps the first one's.
  Q_INVOKABLE void hello(const QString& document) {
    if (document != document_) forgetListeners();
    document_ = document;
  }

  bool isListening(const QString& event) const { return listeners_.value(event) > 0; }
  void deliver(const QString& event, const QJsonValue& payload) { emit hostEvent(event, encode(payload)); }
  void resolve(int id, const QJsonValue& value) { emit reply(id, true, encode(value)); }
  // For a large result already written as JSON text off the main thread.
  void resolveJson(int id, const QString& json) { emit reply(id, true, json); }
  // A failure the page shows as it is: in the host's language where the host wrote it.
  void reject(int id, const QString& message);
  // Values cross the channel as JSON text: the channel's own conversion turns null into [].
  static QString encode(const QJsonValue& value);
  void forgetListeners() {
    listeners_.clear();
    staged_.clear();  // nor parts of a call it will never make
  }
  const args::Staged* staged(int id) const {
    auto it = staged_.constFind(id);
    return it == staged_.cend() ? nullptr : &*it;
  }
  HostView* view() const { return view_; }

 signals:
  void reply(int id, bool ok, const QString& json);
  void hostEvent(const QString& name, const QString& json);

 private:
  QtShell& shell_;
  HostView* view_;
  QHash<QString, int> listeners_;
  QHash<int, args::Staged> staged_;
  QString document_;
};

class SchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit SchemeHandler(const context::App& app, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const context::App& app_;
  std::string policy_;
};

class QtWindow : public Window {
 public:
  explicit QtWindow(HostView* view) : view_(view) {}
  std::string label() const override;
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status setFocus() override;
  Status maximize() override;
  Status setTitle(const std::string& title) override;
  std::optional<bool> isMinimized() override;
  std::optional<bool> isVisible() override;
  HostView* view() const { return view_; }

 private:
  QPointer<HostView> view_;
};

// Called for native commands; replies through bridge.resolve / bridge.reject.
using CommandHandler = std::function<void(Bridge& bridge, int id, const QString& command, const QJsonObject& args)>;
// Returns true to hold a close back.
using WindowEventHandler = std::function<bool(std::string_view label, WindowEventKind kind)>;

class QtShell : public Shell {
 public:
  explicit QtShell(const context::App& app);
  ~QtShell() override;
  // Registers the scheme; must run before the application object exists.
  static void registerScheme(const context::App& app);

  void setCommandHandler(CommandHandler handler) { commands_ = std::move(handler); }
  void setWindowEventHandler(WindowEventHandler handler) { windowEvents_ = std::move(handler); }
  void createWindows();
  void destroyWindows();

  Window* window(std::string_view label) override;
  Status emitTo(std::string_view label, std::string_view event, std::string_view payloadJson) override;
  void requestExit(int code) override;

  // For the bridge.
  const context::App& app() const { return app_; }
  // Pages come from a development server at `base` instead of the embedded files.
  void loadPagesFrom(const QUrl& base) { pageBase_ = base; }
  QUrl pageUrl(std::string_view page) const;
  // True for addresses of the app's own pages; a window never leaves them.
  bool isOwnPage(const QUrl& url) const;
  // Told to the pages with their window label; set before the windows exist.
  void setTrayAvailable(bool available) { trayAvailable_ = available; }
  bool trayAvailable() const { return trayAvailable_; }
  // The host's own texts: the system's language at start, the control window's setting later.
  const HostTexts& texts() const { return texts_; }
  void setTexts(HostTexts texts) {
    texts_ = std::move(texts);
    if (textsChanged_) textsChanged_(texts_);
  }
  void onTextsChanged(std::function<void(const HostTexts&)> changed) { textsChanged_ = std::move(changed); }
  void runCommand(Bridge& bridge, int id, const QString& command, const QJsonObject& args);
  bool windowEvent(const QString& label, WindowEventKind kind);
  Bridge* bridgeFor(const QString& label);

 private:
  const context::App& app_;
  QUrl pageBase_;
  bool trayAvailable_ = true;
  HostTexts texts_;
  std::function<void(const HostTexts&)> textsChanged_;
  QWebEngineProfile* profile_ = nullptr;
  std::map<std::string, std::unique_ptr<QtWindow>, std::less<>> windows_;
  CommandHandler commands_;
  WindowEventHandler windowEvents_;
};

}  // namespace quillora::shell
