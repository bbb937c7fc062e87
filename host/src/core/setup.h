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

std::string baseTitle(std::string_view version);

// Fails only when the tray cannot be built; a desktop without a tray is
// reported on `err` once and is no failure. Lines on `err` are in `texts`' language.
Status setupStep(shell::Shell& shell, Facilities& facilities, const Shortcut& toggleShortcut, std::string_view version,
                 std::ostream& err, const HostTexts& texts = HostTexts());

}  // namespace quillora
