/*
 * Holds the window operations a page may ask for by name, each a function taking a HostView, the
 * operation's name for error texts and the JSON arguments, and returning a WindowOpResult.
 * Argument readers in args fail with a message naming the operation, and each operation returns
 * that failure before it touches the window. Positions and sizes cross to the page in physical
 * pixels: setters divide by the window's device pixel ratio, and queries multiply by it.
 * findWindowOp is the only way in from outside, and it also returns the listed entries that have
 * no function.
 */
#include "window_ops.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QScreen>
#include <QWindow>
#include <array>
#include <string>
#include <utility>

#include "core/command_args.h"
#include "os/os.h"
#include "qt_shell.h"

namespace quillora::shell {

namespace {

using R = WindowOpResult;

// A successful action with nothing to report answers the page with JSON null.
R done() { return R::success(QJsonValue::Null); }

QJsonObject point(QPoint p) { return {{"x", p.x()}, {"y", p.y()}}; }
QJsonObject size(QSize s) { return {{"width", s.width()}, {"height", s.height()}}; }

// Scales the screen's logical geometry by that screen's own ratio, e.g. 1920x1080 at 1.5 becomes
// 2880x1620; a null screen gives null, and an empty name becomes null rather than "".
QJsonValue monitor(const QScreen* screen) {
  if (!screen) return QJsonValue::Null;
  const qreal dpr = screen->devicePixelRatio();
  const QRect g = screen->geometry();
  return QJsonObject{{"name", screen->name().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(screen->name())},
                     {"position", point(g.topLeft() * dpr)},
                     {"size", size(g.size() * dpr)},
                     {"scaleFactor", dpr}};
}

// Shared by always-on-top and click-through; a missing or non-boolean argument fails before any
// flag changes.
R setFlag(HostView& v, const char* op, const QJsonObject& a, const char* arg, Qt::WindowType f) {
  auto on = args::boolean(a, op, arg);
  if (!on.ok()) return R::failure(on.error);
  // The widget re-applies its own flags each time it is shown again: keep
  // them in step, or a hide and show would drop click-through and on-top.
  v.overrideWindowFlags(v.windowFlags().setFlag(f, *on.value));
  // windowHandle is null until the native window exists; then only the widget's flags change, and
  // they apply when it is first shown.
  QWindow* w = v.windowHandle();
  // Click-through asked for again is sent to the window system anew: after the
  // window manager has mapped the window again, its old input region is gone.
  if (w && f == Qt::WindowTransparentForInput && *on.value && (w->flags() & f)) v.reapplyInputState();
  else if (w) w->setFlag(f, *on.value);
  return done();
}

R setAlwaysOnTop(HostView& v, const char* op, const QJsonObject& a) {
  return setFlag(v, op, a, "alwaysOnTop", Qt::WindowStaysOnTopHint);
}
R setIgnoreCursorEvents(HostView& v, const char* op, const QJsonObject& a) {
  return setFlag(v, op, a, "ignore", Qt::WindowTransparentForInput);
}

// Two 32-bit integer arguments, in physical pixels.
Result<std::pair<int, int>> intPair(const char* op, const QJsonObject& a, const char* first, const char* second) {
  using P = Result<std::pair<int, int>>;
  // The first argument that fails is the one reported; the second is not read then.
  auto x = args::int32(a, op, first);
  if (!x.ok()) return P::failure(x.error);
  auto y = args::int32(a, op, second);
  if (!y.ok()) return P::failure(y.error);
  return P::success({*x.value, *y.value});
}

// Example: x=301, y=200 at ratio 2 gives 150.5 and 100, and qRound moves the window to logical
// (151, 100).
R setPosition(HostView& v, const char* op, const QJsonObject& a) {
  auto p = intPair(op, a, "x", "y");
  if (!p.ok()) return R::failure(p.error);
  const qreal dpr = v.devicePixelRatioF();
  v.move(QPoint(qRound(p.value->first / dpr), qRound(p.value->second / dpr)));
  return done();
}

R setSize(HostView& v, const char* op, const QJsonObject& a, bool minimum) {
  auto p = intPair(op, a, "width", "height");
  if (!p.ok()) return R::failure(p.error);
  const auto [w, h] = *p.value;
  // Negative sides always fail; zero is allowed only for the minimum size, so a window cannot be
  // resized to nothing.
  if (w < 0 || h < 0 || (!minimum && (w == 0 || h == 0)))
    return R::failure(std::string("invalid argument for `") + op + "`: the size must be positive");
  const qreal dpr = v.devicePixelRatioF();
  // Example: 1001x600 at ratio 2 gives a logical size of 501x300 after rounding.
  const QSize logical(qRound(w / dpr), qRound(h / dpr));
  if (minimum) v.setMinimumSize(logical);
  else v.resize(logical);
  return done();
}

// The hint goes straight to the OS layer with the native window id; winId creates the native
// window if it does not exist yet.
R setHint(HostView& v, const char* op, const QJsonObject& a, const char* arg,
          void (*hint)(std::uintptr_t window, bool on)) {
  auto on = args::boolean(a, op, arg);
  if (!on.ok()) return R::failure(on.error);
  hint(static_cast<std::uintptr_t>(v.winId()), *on.value);
  return done();
}

// Each compass name maps to one edge, or to two edges for a corner; an unknown name fails before
// the window system is asked.
R startResizeDragging(HostView& v, const char* op, const QJsonObject& a) {
  static const QHash<QString, Qt::Edges> edges{{"North", Qt::TopEdge},
                                               {"South", Qt::BottomEdge},
                                               {"East", Qt::RightEdge},
                                               {"West", Qt::LeftEdge},
                                               {"NorthEast", Qt::TopEdge | Qt::RightEdge},
                                               {"NorthWest", Qt::TopEdge | Qt::LeftEdge},
                                               {"SouthEast", Qt::BottomEdge | Qt::RightEdge},
                                               {"SouthWest", Qt::BottomEdge | Qt::LeftEdge}};
  auto dir = args::text(a, op, "direction");
  if (!dir.ok()) return R::failure(dir.error);
  if (!edges.contains(*dir.value)) return R::failure("unknown resize direction");
  // Fails both before the native window exists and when the platform refuses to start a system
  // resize.
  if (QWindow* w = v.windowHandle(); !w || !w->startSystemResize(edges.value(*dir.value)))
    return R::failure("the window cannot be resized by dragging now");
  return done();
}

// A widget can hold several states at once, e.g. minimised and maximised, so each query tests one
// bit.
R stateIs(HostView& v, Qt::WindowState state) { return R::success(bool(v.windowState() & state)); }
qreal dpr(const HostView& v) { return v.devicePixelRatioF(); }

using Args = const QJsonObject&;

// Searched in order by findWindowOp, so a name listed twice would only ever find its first entry.
const std::array kWindowOps{
    // Actions.
    WindowOp{"show", [](HostView& v, const char*, Args) { return v.showKeepingInputState(), done(); }},
    WindowOp{"hide", [](HostView& v, const char*, Args) { return v.hide(), done(); }},
    WindowOp{"minimize",
             [](HostView& v, const char*, Args) {
               // The state is added to rather than replaced, so a maximised window stays maximised
               // underneath and unminimize can return to it.
               v.setWindowState(v.windowState() | Qt::WindowMinimized);
               return done();
             }},
    WindowOp{"unminimize", [](HostView& v, const char*, Args) { return v.unminimize(), done(); }},
    WindowOp{"setFocus", [](HostView& v, const char*, Args) { return v.raise(), v.activateWindow(), done(); }},
    WindowOp{"setAlwaysOnTop", setAlwaysOnTop},
    WindowOp{"setIgnoreCursorEvents", setIgnoreCursorEvents},
    WindowOp{"setPosition", setPosition},
    WindowOp{"setSize", [](HostView& v, const char* op, Args a) { return setSize(v, op, a, false); }},
    WindowOp{"setMinSize", [](HostView& v, const char* op, Args a) { return setSize(v, op, a, true); }},
    WindowOp{"setSkipTaskbar",
             [](HostView& v, const char* op, Args a) { return setHint(v, op, a, "skip", os::setSkipTaskbar); }},
    WindowOp{"setVisibleOnAllWorkspaces",
             [](HostView& v, const char* op, Args a) {
               return setHint(v, op, a, "visibleOnAllWorkspaces", os::setOnAllWorkspaces);
             }},
    WindowOp{"startDragging",
             [](HostView& v, const char*, Args) {
               // Like the resize drag, this fails without a native window or when the platform
               // cannot start a system move.
               if (QWindow* w = v.windowHandle(); !w || !w->startSystemMove())
                 return R::failure("the window cannot be moved by dragging now");
               return done();
             }},
    WindowOp{"startResizeDragging", startResizeDragging},
    // Queries; positions and sizes in physical pixels.
    WindowOp{"outerPosition",
             [](HostView& v, const char*, Args) { return R::success(point(v.frameGeometry().topLeft() * dpr(v))); }},
    WindowOp{"outerSize",
             [](HostView& v, const char*, Args) { return R::success(size(v.frameGeometry().size() * dpr(v))); }},
    WindowOp{"innerPosition",
             [](HostView& v, const char*, Args) { return R::success(point(v.geometry().topLeft() * dpr(v))); }},
    WindowOp{"innerSize", [](HostView& v, const char*, Args) { return R::success(size(v.size() * dpr(v))); }},
    WindowOp{"scaleFactor", [](HostView& v, const char*, Args) { return R::success(dpr(v)); }},
    WindowOp{"isMinimized", [](HostView& v, const char*, Args) { return stateIs(v, Qt::WindowMinimized); }},
    WindowOp{"isMaximized", [](HostView& v, const char*, Args) { return stateIs(v, Qt::WindowMaximized); }},
    WindowOp{"isFullscreen", [](HostView& v, const char*, Args) { return stateIs(v, Qt::WindowFullScreen); }},
    WindowOp{"isVisible", [](HostView& v, const char*, Args) { return R::success(v.isVisible()); }},
    WindowOp{"isFocused", [](HostView& v, const char*, Args) { return R::success(v.isActiveWindow()); }},
    WindowOp{"isDecorated",
             [](HostView& v, const char*, Args) { return R::success(!(v.windowFlags() & Qt::FramelessWindowHint)); }},
    WindowOp{"isAlwaysOnTop",
             [](HostView& v, const char*, Args) {
               // The native window's flags are read first because setFlag changes them directly;
               // without a native window the widget's flags are the answer.
               const QWindow* w = v.windowHandle();
               return R::success(bool((w ? w->flags() : v.windowFlags()) & Qt::WindowStaysOnTopHint));
             }},
    WindowOp{"title", [](HostView& v, const char*, Args) { return R::success(v.windowTitle()); }},
    WindowOp{"currentMonitor", [](HostView& v, const char*, Args) { return R::success(monitor(v.screen())); }},
    WindowOp{"primaryMonitor",
             [](HostView&, const char*, Args) { return R::success(monitor(QGuiApplication::primaryScreen())); }},
    WindowOp{"availableMonitors",
             [](HostView&, const char*, Args) {
               QJsonArray list;
               for (const QScreen* s : QGuiApplication::screens()) list.append(monitor(s));
               return R::success(list);
             }},
    WindowOp{"cursorPosition",
             [](HostView&, const char*, Args) {
               // QCursor::pos is logical; it is scaled by the screen under the cursor, or left as
               // it is when no screen contains the point.
               const QPoint p = QCursor::pos();
               const QScreen* s = QGuiApplication::screenAt(p);
               return R::success(point(p * (s ? s->devicePixelRatio() : 1.0)));
             }},
    // Built-in operations that exist but that the pages are never granted.
    WindowOp{"close", nullptr},
    WindowOp{"destroy", nullptr},
    WindowOp{"maximize", nullptr},
    WindowOp{"unmaximize", nullptr},
    WindowOp{"toggleMaximize", nullptr},
    WindowOp{"setTitle", nullptr},
    WindowOp{"setDecorations", nullptr},
    WindowOp{"setShadow", nullptr},
    WindowOp{"setFullscreen", nullptr},
    WindowOp{"setContentProtected", nullptr},
    WindowOp{"setResizable", nullptr},
    WindowOp{"setMaximizable", nullptr},
    WindowOp{"setMinimizable", nullptr},
    WindowOp{"setClosable", nullptr},
    WindowOp{"setMaxSize", nullptr},
    WindowOp{"setIcon", nullptr},
    WindowOp{"registerShortcut", nullptr},
    WindowOp{"unregisterShortcut", nullptr},
    WindowOp{"unregisterAllShortcuts", nullptr},
    WindowOp{"isShortcutRegistered", nullptr},
};

}  // namespace

// Compares the whole name, case-sensitively, in table order; an unknown name gives nullptr, while
// a listed name whose function is null is still returned.
const WindowOp* findWindowOp(QStringView name) {
  for (const WindowOp& op : kWindowOps)
    if (name == QLatin1StringView(op.name.data(), static_cast<qsizetype>(op.name.size()))) return &op;
  return nullptr;
}

}  // namespace quillora::shell
