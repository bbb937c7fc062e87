#pragma once
// What differs per operating system, behind an interface free of Qt and of
// any window-system header. os/linux.cpp and os/windows.cpp implement it;
// nothing else in the host calls the system directly.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/chord.h"
#include "core/result.h"

namespace quillora::os {

// ------------------------------------------------------------ folders

// The user's Downloads folder as UTF-8 text; nullopt when it cannot be determined.
std::optional<std::string> downloadsDir();
// The user's Desktop folder, exactly as the system names it.
std::optional<std::filesystem::path> desktopFolder();
// A folder named by an environment variable, read in the system's own
// character set (wide on Windows); nullopt when unset or empty.
std::optional<std::filesystem::path> folderFromEnvironment(const char* name);
// Separator between a folder and a file name in paths shown to the user.
char pathSeparator();

// ------------------------------------------------------------ files

enum class CreateOutcome { Created, Exists, Failed };
struct CreateResult {
  CreateOutcome outcome;
  std::string error;  // the system's text when Failed
};
// Creates `path` (UTF-8) only if nothing bears that name yet, and writes all
// bytes. Checking and creating are one step, so concurrent writers never share a file.
CreateResult writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Opens the file manager on the folder of `path` with the file selected.
// Fire and forget: neither waited for nor reported.
void revealFile(const std::string& path);

// ------------------------------------------------------------ screen

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
// The screen area `source` scaled into width x height RGBA pixels, rows top to
// bottom, alpha 255. Errors: "no screen device", "screen capture failed".
Result<std::vector<std::uint8_t>> captureScreen(Rect source, int width, int height);

// `window` is the native window handle.
Status setCaptureExcluded(std::uintptr_t window, bool excluded);

// ------------------------------------------------------------ global shortcut

// Listens for the toggle chord system-wide. A chord held down reports one
// press however the keyboard repeats, and one release.
class ChordListener {
 public:
  using Handler = std::function<void(const Shortcut&, KeyState)>;
  virtual ~ChordListener() = default;
  // A descriptor that becomes readable when events wait; -1 when the system
  // delivers them through the thread's own message loop instead.
  virtual int descriptor() const = 0;
  // Handles whatever waits; called when the descriptor is readable.
  virtual void dispatch() = 0;
};
// Only the toggle chord (Control + Alt + A) can be listened for; the error
// text says why the chord cannot be had (typically: another program holds it).
Result<std::unique_ptr<ChordListener>> listenForChord(const Shortcut& chord, ChordListener::Handler handler);

// ------------------------------------------------------------ single instance

// The name under which a running instance waits for later launches: one per
// user and log-on session, so two log-ons of one user each have their own.
std::string instanceName(std::string_view identifier);
std::int64_t currentProcessId();
// Lets the process `pid` take the foreground when it next asks for it; a
// background process may not otherwise.
void allowForeground(std::int64_t pid);

// ------------------------------------------------------------ desktop

// Why no window could be shown at all (no display to show them on), if so.
std::optional<std::string> displayProblem();

// True when the desktop offers a notification area for a tray icon.
bool trayAvailable();

// Window-manager hints the toolkit does not expose.
void setSkipTaskbar(std::uintptr_t window, bool skip);
void setOnAllWorkspaces(std::uintptr_t window, bool on);

// True when the machine has no graphics device, so OpenGL could only be
// emulated on the processor.
bool withoutGraphicsDevice();

#ifdef _WIN32
// The command line that starts the file manager with `path` (UTF-8) selected:
// the argument is passed exactly as built, no quoting added.
std::wstring revealCommandLine(const std::string& path);
// The same name as instanceName, from its parts.
std::string instanceNameFor(std::string_view identifier, std::string_view userSid, unsigned long sessionId);
#endif

}  // namespace quillora::os
