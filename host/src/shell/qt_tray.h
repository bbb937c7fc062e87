#pragma once
// The tray icon "quillora-tray" and its menu.
#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>
#include <string_view>

#include "core/host_texts.h"
#include "core/result.h"
#include "core/shell.h"

namespace quillora::shell {

class TrayMouse;

class QtTray {
 public:
  explicit QtTray(Shell& shell);
  ~QtTray();
  Status create(std::string_view tooltip, const HostTexts& texts);
  // The menu's texts in another language.
  void relabel(const HostTexts& texts);

 private:
  Shell& shell_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<TrayMouse> trayMouse_;
};

}  // namespace quillora::shell
