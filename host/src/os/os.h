#pragma once
// What differs per operating system, behind an interface free of Qt.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../result.h"

namespace quillora::os {

// The user's Downloads and Desktop folders; nullopt when they cannot be determined.
std::optional<std::string> downloadsDir();
std::optional<std::string> desktopDir();
// Separator between a folder and a file name in paths shown to the user.
char pathSeparator();

enum class CreateOutcome { Created, Exists, Failed };
struct CreateResult {
  CreateOutcome outcome;
  std::string error;  // the system's text when Failed
};
// Creates `path` only if nothing bears that name yet, and writes all bytes.
// Checking and creating are one step, so concurrent writers never share a file.
CreateResult writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Opens the file manager on the folder of `path` with the file selected.
// Fire and forget: neither waited for nor reported.
void revealFile(const std::string& path);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
// The screen area `source` scaled into width x height RGBA pixels, rows top to
// bottom, alpha 255. Errors: "no screen device", "screen capture failed".
Result<std::vector<std::uint8_t>> captureScreen(Rect source, int width, int height);

// `window` is the native window handle.
Status setCaptureExcluded(std::uintptr_t window, bool excluded);

// The global toggle chord (Control + Alt + A, no other modifiers).
struct ChordGrab {
  std::uint32_t key = 0;  // system key code of the grabbed key
};
// `display` and `connection` are the native X11 display and XCB connection.
Result<ChordGrab> grabToggleChord(void* display, void* connection, std::uintptr_t rootWindow);
struct KeyEvent {
  bool isKey = false;
  bool pressed = false;
  std::uint32_t modifiers = 0;  // quillora::Modifier bits
  char key = 0;                 // 'A' for the grabbed key, 0 for others
};
// Reads a native event; isKey is false for anything but the grabbed key.
KeyEvent readKeyEvent(const ChordGrab& grab, const void* nativeEvent);

// Window-manager hints the toolkit does not expose.
void setSkipTaskbar(std::uintptr_t window, bool skip);
void setOnAllWorkspaces(std::uintptr_t window, bool on);

// True when the machine has no graphics device, so OpenGL could only be
// emulated on the processor.
bool withoutGraphicsDevice();

}  // namespace quillora::os
