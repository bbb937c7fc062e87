/*
 * Names both windows after the version, tidies old program shortcuts under that title, registers
 * the toggle shortcut and builds the tray, in that order.
 */
#include "setup.h"

namespace quillora {

std::string baseTitle(std::string_view version) { return "Quillora " + std::string(version); }

Status setupStep(shell::Shell& shell, Facilities& facilities, const Shortcut& toggleShortcut, std::string_view version,
                 std::ostream& err, const HostTexts& texts) {
  const std::string title = baseTitle(version);
  if (shell::Window* control = shell.window(kControl)) {
    (void)control->setTitle(title);
    (void)control->maximize();
  }
  if (shell::Window* overlay = shell.window(kOverlay)) (void)overlay->setTitle(title + " Sidebar");
  // Uses the same title as the windows, so the shortcut kept is named title plus ".lnk".
  facilities.tidyShortcuts(title);
  // A shortcut that cannot be registered is only reported.
  if (const Status s = facilities.registerShortcut(toggleShortcut); !s.ok)
    err << texts.text("host.shortcutFailed", {{"error", s.error}}) << "\n" << std::flush;
  if (const Status s = facilities.createTray(title); !s.ok) return s;
  if (!facilities.trayAvailable()) err << texts.text("host.noTray") << "\n" << std::flush;
  return Status::success();
}

}  // namespace quillora
