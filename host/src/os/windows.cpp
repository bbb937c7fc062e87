// Windows: known folders, GDI screen capture, display affinity, explorer, the
// hot key on a message-only window of its own, and the single-instance name.
// Every call that takes or gives text uses the wide-character form.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
// windows.h declares what the other Windows headers use, so it comes first.
#include <windows.h>

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"
#include "os/os.h"

namespace quillora::os {

namespace {

// Converts UTF-8 in two passes: the first call with a null buffer returns the UTF-16 length, and
// the second fills a string of exactly that length. Empty input returns early because a zero
// length cannot be passed to the conversion.
std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Never fails: what cannot be converted becomes the replacement character.
std::string utf8(const std::wstring& s) {
  // wchar_t is 16 bits on Windows, so the wide string's units can be read as UTF-16 in place.
  return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

// Turns a Win32 error code into the system's own text, or "error <code>" when the system has no
// text for it.
std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system allocates the text buffer itself because of FORMAT_MESSAGE_ALLOCATE_BUFFER, so it
  // must be freed with LocalFree once it has been copied.
  std::wstring message = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  // System messages end in a line break and sometimes spaces; these are trimmed so the text fits
  // inside a longer sentence.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return utf8(message);
}

// An empty path is treated the same as a failed lookup, so callers get nullopt rather than an
// empty path.
std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path && *path) out = std::filesystem::path(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::optional<std::string> downloadsDir() {
  auto folder = knownFolder(FOLDERID_Downloads);
  if (!folder) return std::nullopt;
  // The path is passed through pathText so callers get UTF-8 rather than the system's wide form.
  return pathText(*folder);
}
std::optional<std::filesystem::path> desktopFolder() { return knownFolder(FOLDERID_Desktop); }

std::optional<std::filesystem::path> folderFromEnvironment(const char* name) {
  const std::wstring wname = wide(name);
  // Starts with MAX_PATH characters and grows only when the variable is longer.
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::nullopt;  // unset, or set to nothing
    // When the value fits, n is its length without the null, so it is always smaller than the
    // buffer. Example: a 300-character value and a 260-character buffer returns 301; the buffer
    // becomes 301, and the next call returns 300, which fits.
    if (n < value.size()) {
      value.resize(n);
      return std::filesystem::path(value);
    }
    value.resize(n);  // n counts the terminating null when the buffer was short
  }
}

char pathSeparator() { return '\\'; }

CreateResult writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::wstring wpath = wide(path);
  // CREATE_NEW fails if the name already exists, so the check and the creation happen in one step.
  // A share mode of 0 keeps other processes out until the handle is closed.
  HANDLE file = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Some failures carry a different error code even though something already holds the name,
    // such as a folder. Anything that still answers to the name counts as Exists rather than
    // Failed.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        GetFileAttributesW(wpath.c_str()) != INVALID_FILE_ATTRIBUTES)
      return {CreateOutcome::Exists, {}};
    return {CreateOutcome::Failed, systemMessage(error)};
  }
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so writes go in chunks of at most 1 GiB (1 << 30 bytes).
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    // A write that reports zero bytes is a failure, so the loop cannot spin forever without making
    // progress.
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      const std::string error = systemMessage(GetLastError());
      CloseHandle(file);
      DeleteFileW(wpath.c_str());  // no half-written report left behind
      return {CreateOutcome::Failed, error};
    }
    done += written;
  }
  CloseHandle(file);
  return {CreateOutcome::Created, {}};
}

// The path goes inside quotes, so a path containing spaces or commas stays one argument.
std::wstring revealCommandLine(const std::string& path) { return L"explorer /select,\"" + wide(path) + L"\""; }

void revealFile(const std::string& path) {
  wchar_t windowsDir[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windowsDir, MAX_PATH);
  // A return of MAX_PATH or more means the buffer was too small; nothing is started in that case.
  if (n == 0 || n >= MAX_PATH) return;
  // The explorer of the Windows folder, never one found on the search path.
  const std::wstring explorer = std::wstring(windowsDir) + L"\\explorer.exe";
  // The command line must be a writable buffer, because CreateProcessW may change it in place, so
  // it is a local string rather than a literal.
  std::wstring commandLine = revealCommandLine(path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    // The new process is not waited for, so both of its handles are closed at once to avoid
    // holding them.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

Result<std::vector<std::uint8_t>> captureScreen(Rect source, int width, int height) {
  using R = Result<std::vector<std::uint8_t>>;
  // Four bytes per pixel. Example: 100 x 50 gives 20000 bytes, all zero until filled.
  std::vector<std::uint8_t> buffer(static_cast<size_t>(width) * height * 4, 0);
  HDC screen = GetDC(nullptr);
  if (!screen) return R::failure("no screen device");
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, width, height) : nullptr;
  BOOL copied = FALSE;
  int lines = 0;
  if (memory && bitmap) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // HALFTONE averages source pixels when shrinking. The brush origin must be reset after this
    // mode is chosen.
    SetStretchBltMode(memory, HALFTONE);
    SetBrushOrgEx(memory, 0, 0, nullptr);
    copied = StretchBlt(memory, 0, 0, width, height, screen, source.x, source.y, source.width, source.height, SRCCOPY);
    // The bitmap is put back out of the memory context before GetDIBits reads it, because that
    // call needs a bitmap that is not selected into a context.
    SelectObject(memory, previous);
    BITMAPINFO info{};
    // 40 is the size of BITMAPINFOHEADER.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    lines = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), buffer.data(), &info, DIB_RGB_COLORS);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // Every GDI object is released before this check, so a failure does not leak any of them.
  if (!copied || lines == 0) return R::failure("screen capture failed");
  // GDI gives pixels as blue, green, red and an unspecified fourth byte. Example: the bytes
  // B,G,R,x become R,G,B,255.
  for (size_t i = 0; i + 3 < buffer.size(); i += 4) {
    std::swap(buffer[i], buffer[i + 2]);
    buffer[i + 3] = 255;
  }
  return R::success(std::move(buffer));
}

Status setCaptureExcluded(std::uintptr_t window, bool excluded) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  // IsWindow also rejects a handle whose window has already been destroyed.
  if (!hwnd || !IsWindow(hwnd)) return Status::failure("the window has no native handle");
  if (!SetWindowDisplayAffinity(hwnd, excluded ? 0x11 /* WDA_EXCLUDEFROMCAPTURE */ : 0 /* WDA_NONE */))
    return Status::failure("could not change the capture setting");
  return Status::success();
}

namespace {

// The hot key ID and the timer ID only need to be unique on this listener's own window.
constexpr int kHotKeyId = 1;
constexpr UINT_PTR kReleaseTimer = 1;
// While the chord is held, the key is polled every 15 ms to notice its release.
constexpr UINT kReleasePollMs = 15;
constexpr wchar_t kChordWindowClass[] = L"QuilloraChordWindow";

// The hot key belongs to a message-only window of its own: WM_HOTKEY reaches
// its procedure through whatever message loop runs on the thread (the
// toolkit's, or a test's), so no toolkit is needed to hear it.
class WindowsChordListener : public ChordListener {
 public:
  explicit WindowsChordListener(Handler handler) : handler_(std::move(handler)) {}
  ~WindowsChordListener() override {
    if (window_) {
      // The timer is stopped and the hot key given back before the window that owns them is
      // destroyed.
      KillTimer(window_, kReleaseTimer);
      UnregisterHotKey(window_, kHotKeyId);
      DestroyWindow(window_);
    }
  }

  Status start(const Shortcut& chord) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &WindowsChordListener::procedure;
    cls.hInstance = instance;
    cls.lpszClassName = kChordWindowClass;
    // A class already registered, for example by an earlier listener in this process, is reused
    // rather than treated as an error.
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return Status::failure(systemMessage(GetLastError()));
    window_ = CreateWindowExW(0, kChordWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window_) return Status::failure(systemMessage(GetLastError()));
    // The procedure finds this object through the window's user data. Messages that arrive before
    // this line see null, which the procedure checks for.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    UINT modifiers = MOD_NOREPEAT;  // a held chord is one press
    if (chord.modifiers & kControlKey) modifiers |= MOD_CONTROL;
    if (chord.modifiers & kAlt) modifiers |= MOD_ALT;
    if (chord.modifiers & kShift) modifiers |= MOD_SHIFT;
    if (chord.modifiers & kSuper) modifiers |= MOD_WIN;
    // For letters the virtual-key code equals the uppercase ASCII code; 'A' is 0x41.
    key_ = static_cast<UINT>(chord.key);
    if (!RegisterHotKey(window_, kHotKeyId, modifiers, key_)) {
      const DWORD error = GetLastError();
      return Status::failure(error == ERROR_HOTKEY_ALREADY_REGISTERED
                                 ? "Control+Alt+A is already registered by another program"
                                 : systemMessage(error));
    }
    return Status::success();
  }

  // -1 means events arrive through the thread's message loop rather than a descriptor, so dispatch
  // has nothing to do.
  int descriptor() const override { return -1; }
  void dispatch() override {}

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WindowsChordListener*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_TIMER && wParam == kReleaseTimer) {
      // The chord counts again once its key is up.
      if (self && !(GetAsyncKeyState(static_cast<int>(self->key_)) & 0x8000)) {
        // Clearing held_ lets the next WM_HOTKEY count as a new press. The timer is stopped, so
        // polling only happens while the chord is held.
        self->held_ = false;
        KillTimer(hwnd, kReleaseTimer);
      }
      return 0;
    }
    if (message == WM_HOTKEY && wParam == kHotKeyId) {
      // MOD_NOREPEAT asks the system not to repeat a held chord; not every
      // system honours it, so a press while the key is still down from the
      // last one is a repeat all the same.
      if (self && !self->held_) {
        self->held_ = true;
        // The timer starts the polling for release.
        SetTimer(hwnd, kReleaseTimer, kReleasePollMs, nullptr);
        Shortcut shortcut;
        // WM_HOTKEY packs the modifiers into the low word of lParam and the virtual key into the
        // high word.
        const UINT mods = LOWORD(lParam);
        if (mods & MOD_SHIFT) shortcut.modifiers |= kShift;
        if (mods & MOD_CONTROL) shortcut.modifiers |= kControlKey;
        if (mods & MOD_ALT) shortcut.modifiers |= kAlt;
        if (mods & MOD_WIN) shortcut.modifiers |= kSuper;
        const UINT key = HIWORD(lParam);
        // Only A–Z map back to a character; any other key is reported as 0.
        shortcut.key = key >= 'A' && key <= 'Z' ? static_cast<char>(key) : 0;
        // The system reports a hot key on its press only.
        self->handler_(shortcut, KeyState::Pressed);
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  Handler handler_;
  HWND window_ = nullptr;
  UINT key_ = 0;
  bool held_ = false;
};

}  // namespace

Result<std::unique_ptr<ChordListener>> listenForChord(const Shortcut& chord, ChordListener::Handler handler) {
  using R = Result<std::unique_ptr<ChordListener>>;
  // Any chord other than the toggle chord is refused before a window is created.
  if (!(chord == kToggleShortcut)) return R::failure("only Control+Alt+A can be registered");
  auto listener = std::make_unique<WindowsChordListener>(std::move(handler));
  // If start fails, the listener is destroyed here. Its destructor then removes whatever window
  // was already created.
  if (const Status s = listener->start(chord); !s.ok) return R::failure(s.error);
  return R::success(std::move(listener));
}

// ------------------------------------------------------------ single instance

std::string instanceNameFor(std::string_view identifier, std::string_view userSid, unsigned long sessionId) {
  // Example: identifier "q", SID text "S" and session 2 give "q-S-2".
  return std::string(identifier) + "-" + std::string(userSid) + "-" + std::to_string(sessionId);
}

std::string instanceName(std::string_view identifier) {
  // When the user's SID cannot be read, this fixed text stands in its place, so the name still has
  // the same form.
  std::string sid = "unknown-user";
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    // The first call only reports the buffer size needed. If it reports 0, the second call is
    // skipped.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      wchar_t* text = nullptr;
      if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        sid = utf8(text);
        LocalFree(text);
      }
    }
    CloseHandle(token);
  }
  DWORD session = 0;
  // If the session cannot be read, the name uses session 0.
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
  return instanceNameFor(identifier, sid, session);
}

std::int64_t currentProcessId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

void allowForeground(std::int64_t pid) {
  // Only positive IDs are passed on, so a negative value cannot wrap around into a large DWORD.
  if (pid > 0) AllowSetForegroundWindow(static_cast<DWORD>(pid));
}

std::optional<std::string> displayProblem() { return std::nullopt; }  // a desktop is always there

// The taskbar window's class name is the test for whether the shell and its notification area are
// present.
bool trayAvailable() { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

void setSkipTaskbar(std::uintptr_t window, bool skip) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  // A tool window stays off the taskbar, and WS_EX_APPWINDOW would force it back on, so skipping
  // clears that flag. Unskipping only removes the tool-window style.
  style = skip ? ((style | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW) : (style & ~WS_EX_TOOLWINDOW);
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style);
}

void setOnAllWorkspaces(std::uintptr_t, bool) {
  // Windows keeps a window on one virtual desktop unless the shell pins it; nothing to do here.
}

bool withoutGraphicsDevice() { return false; }  // Direct3D is always there, in hardware or its own software form

}  // namespace quillora::os
