#include "qt_tray.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <functional>

#include "core/events.h"
#include "qt_text.h"

namespace quillora::shell {

// Reads the tray widget's own mouse events where the toolkit draws the icon
// itself, so a left click acts on its release as on other systems.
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

QtTray::QtTray(Shell& shell) : shell_(shell) {}

QtTray::~QtTray() {
  if (tray_) tray_->hide();
  if (trayMouse_) qApp->removeEventFilter(trayMouse_.get());
}

void QtTray::relabel(const HostTexts& texts) {
  if (!menu_) return;
  for (const MenuItem& item : kTrayMenu)
    if (QAction* action = menu_->findChild<QAction*>(qs(item.id))) action->setText(qs(menuText(texts, item)));
}

Status QtTray::create(std::string_view tooltip, const HostTexts& texts) {
  menu_ = std::make_unique<QMenu>();
  for (const MenuItem& item : kTrayMenu) {
    QAction* action = menu_->addAction(qs(menuText(texts, item)));
    action->setObjectName(qs(item.id));
    const std::string id(item.id);
    QObject::connect(action, &QAction::triggered, [this, id] { onMenuEvent(shell_, id); });
  }
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setObjectName(qs(kTrayId));
  tray_->setToolTip(qs(tooltip));
  if (!qApp->windowIcon().isNull()) tray_->setIcon(qApp->windowIcon());
  tray_->setContextMenu(menu_.get());
  // The toolkit draws the icon as a widget of its own on X11 only; elsewhere
  // the system reports clicks, on their release.
  if (QGuiApplication::platformName() == "xcb") {
    trayMouse_ = std::make_unique<TrayMouse>([this](const TrayEvent& e) { onTrayEvent(shell_, e); });
    qApp->installEventFilter(trayMouse_.get());
  } else {
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger)
        onTrayEvent(shell_, TrayEvent{TrayEvent::Click, MouseButton::Left, ButtonState::Up});
    });
  }
  // Shown even on a desktop without a tray: one that starts later shows it.
  tray_->show();
  return Status::success();
}

}  // namespace quillora::shell
