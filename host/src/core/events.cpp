#include "events.h"

namespace quillora {

std::string menuText(const HostTexts& texts, const MenuItem& item) {
  return texts.text(item.key, {{"chord", std::string(kToggleChord)}});
}

void showControl(shell::Shell& shell) {
  shell::Window* control = shell.window(kControl);
  if (!control) return;
  // Each step is tried even when the one before it failed.
  (void)control->show();
  (void)control->unminimize();
  (void)control->setFocus();
}

void toggle(shell::Shell& shell) {
  if (shell::Window* overlay = shell.window(kOverlay)) {
    if (overlay->isMinimized().value_or(false)) (void)overlay->unminimize();
  }
  (void)shell.emitTo(kControl, kToggleChat, "null");
}

namespace {
// A close or quit request must never be lost: when the page cannot hear it,
// the program ends.
void askControlToClose(shell::Shell& shell) {
  showControl(shell);
  if (!shell.emitTo(kControl, kCloseRequested, "null").ok) shell.requestExit(0);
}
}  // namespace

void quitRequest(shell::Shell& shell) { askControlToClose(shell); }

void onShortcut(shell::Shell& shell, const Shortcut& toggleShortcut, const Shortcut& event, KeyState state) {
  if (event == toggleShortcut && state == KeyState::Pressed) toggle(shell);
}

void onTrayEvent(shell::Shell& shell, const TrayEvent& event) {
  if (event.kind == TrayEvent::Click && event.button == MouseButton::Left && event.state == ButtonState::Up)
    showControl(shell);
}

void onMenuEvent(shell::Shell& shell, std::string_view id) {
  if (id == "toggle") toggle(shell);
  else if (id == "open") showControl(shell);
  else if (id == "quit") quitRequest(shell);
}

bool onWindowEvent(shell::Shell& shell, std::string_view label, WindowEventKind kind) {
  if (kind != WindowEventKind::CloseRequested) return false;
  if (label == kControl) {
    askControlToClose(shell);
    return true;
  }
  if (label == kOverlay) {
    // Closing the overlay hides the panel, as the shortcut does; the window
    // stays, so the shortcut and the page can bring it back.
    shell::Window* overlay = shell.window(kOverlay);
    if (!overlay) return false;
    const bool shown = overlay->isVisible().value_or(true);
    (void)overlay->hide();
    if (shown) (void)shell.emitTo(kControl, kToggleChat, "null");
    return true;
  }
  return false;
}

}  // namespace quillora
