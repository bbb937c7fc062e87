#pragma once
// The start-up sequence that runs once both windows exist.
#include <ostream>
#include <string>
#include <string_view>

#include "core/events.h"
#include "core/result.h"
#include "core/shell.h"

namespace quillora {

// What the setup step needs from the shell besides windows.
class Facilities {
 public:
  virtual ~Facilities() = default;
  virtual void tidyShortcuts(std::string_view baseTitle) = 0;
  virtual Status registerShortcut(const Shortcut& shortcut) = 0;
  virtual Status createTray(std::string_view tooltip) = 0;
  // False when the desktop has nowhere to show a tray icon.
  virtual bool trayAvailable() = 0;
};

inline constexpr std::string_view kNoTrayMessage =
    "Quillora: this desktop has no system tray, so there is no tray icon; the app runs on without it\n";

std::string baseTitle(std::string_view version);

// Fails only when the tray cannot be built; a desktop without a tray is
// reported on `err` once and is no failure.
Status setupStep(shell::Shell& shell, Facilities& facilities, const Shortcut& toggleShortcut, std::string_view version,
                 std::ostream& err);

}  // namespace quillora
