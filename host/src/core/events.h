#pragma once
// Tray, global shortcut, second launch and window close: what the host does
// outside its pages. Every routine looks the windows up by label each time.
#include <array>
#include <string_view>

#include "core/chord.h"
#include "core/host_texts.h"
#include "core/shell.h"

namespace quillora {

inline constexpr std::string_view kControl = "control";
inline constexpr std::string_view kOverlay = "overlay";
inline constexpr std::string_view kToggleChat = "toggle-chat";
inline constexpr std::string_view kCloseRequested = "close-requested";

// Each item's text is its catalogue message (core/host_texts.h), in the teacher's language.
struct MenuItem {
  std::string_view id;
  std::string_view key;
};
inline constexpr std::array<MenuItem, 3> kTrayMenu{{
    {"open", "host.tray.open"},
    {"toggle", "host.tray.toggle"},
    {"quit", "host.tray.quit"},
}};
inline constexpr std::string_view kToggleChord = "Ctrl+Alt+A";
inline constexpr std::string_view kTrayId = "quillora-tray";

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayEvent {
  enum Kind { Click, DoubleClick, Enter, Move, Leave } kind = Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

enum class WindowEventKind { CloseRequested, Other };

std::string menuText(const HostTexts& texts, const MenuItem& item);
void showControl(shell::Shell& shell);
void toggle(shell::Shell& shell);
void quitRequest(shell::Shell& shell);
void onShortcut(shell::Shell& shell, const Shortcut& toggleShortcut, const Shortcut& event, KeyState state);
void onTrayEvent(shell::Shell& shell, const TrayEvent& event);
void onMenuEvent(shell::Shell& shell, std::string_view id);
// Returns true when the close must be held back (the window stays open): the
// control window's close goes to its page, the overlay's hides the panel.
bool onWindowEvent(shell::Shell& shell, std::string_view label, WindowEventKind kind);

}  // namespace quillora
