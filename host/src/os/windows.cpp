// Windows: known folders, GDI screen capture, display affinity, explorer, and
// the hot key. Compile-checked with mingw-w64 on the build machines.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "../events.h"
#include "os.h"

namespace quillora::os {

namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string utf8(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return utf8(message);
}

std::optional<std::string> knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = utf8(path);
  CoTaskMemFree(path);
  return out;
}

constexpr int kHotKeyId = 1;

}  // namespace

std::optional<std::string> downloadsDir() { return knownFolder(FOLDERID_Downloads); }
std::optional<std::string> desktopDir() { return knownFolder(FOLDERID_Desktop); }
char pathSeparator() { return '\\'; }

CreateResult writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::wstring wpath = wide(path);
  HANDLE file = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        GetFileAttributesW(wpath.c_str()) != INVALID_FILE_ATTRIBUTES)
      return {CreateOutcome::Exists, {}};
    return {CreateOutcome::Failed, systemMessage(error)};
  }
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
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

void revealFile(const std::string& path) {
  wchar_t windowsDir[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windowsDir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  // The explorer of the Windows folder, never one found on the search path.
  const std::wstring explorer = std::wstring(windowsDir) + L"\\explorer.exe";
  std::wstring commandLine = L"explorer /select,\"" + wide(path) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

Result<std::vector<std::uint8_t>> captureScreen(Rect source, int width, int height) {
  using R = Result<std::vector<std::uint8_t>>;
  std::vector<std::uint8_t> buffer(static_cast<size_t>(width) * height * 4, 0);
  HDC screen = GetDC(nullptr);
  if (!screen) return R::failure("no screen device");
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, width, height) : nullptr;
  BOOL copied = FALSE;
  int lines = 0;
  if (memory && bitmap) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    SetStretchBltMode(memory, HALFTONE);
    SetBrushOrgEx(memory, 0, 0, nullptr);
    copied = StretchBlt(memory, 0, 0, width, height, screen, source.x, source.y, source.width, source.height, SRCCOPY);
    SelectObject(memory, previous);
    BITMAPINFO info{};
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
  if (!copied || lines == 0) return R::failure("screen capture failed");
  for (size_t i = 0; i + 3 < buffer.size(); i += 4) {
    std::swap(buffer[i], buffer[i + 2]);
    buffer[i + 3] = 255;
  }
  return R::success(std::move(buffer));
}

Status setCaptureExcluded(std::uintptr_t window, bool excluded) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  if (!hwnd || !IsWindow(hwnd)) return Status::failure("the window has no native handle");
  if (!SetWindowDisplayAffinity(hwnd, excluded ? 0x11 /* WDA_EXCLUDEFROMCAPTURE */ : 0 /* WDA_NONE */))
    return Status::failure("could not change the capture setting");
  return Status::success();
}

Result<ChordGrab> grabToggleChord(void*, void*, std::uintptr_t) {
  if (!RegisterHotKey(nullptr, kHotKeyId, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'A'))
    return Result<ChordGrab>::failure(systemMessage(GetLastError()));
  return Result<ChordGrab>::success(ChordGrab{'A'});
}

KeyEvent readKeyEvent(const ChordGrab& grab, const void* nativeEvent) {
  const auto* msg = static_cast<const MSG*>(nativeEvent);
  if (!msg || msg->message != WM_HOTKEY || msg->wParam != kHotKeyId) return {};
  if (HIWORD(msg->lParam) != grab.key) return {};
  KeyEvent out;
  out.isKey = true;
  out.pressed = true;  // the system reports hot keys on press only
  out.key = 'A';
  const UINT mods = LOWORD(msg->lParam);
  if (mods & MOD_SHIFT) out.modifiers |= kShift;
  if (mods & MOD_CONTROL) out.modifiers |= kControlKey;
  if (mods & MOD_ALT) out.modifiers |= kAlt;
  if (mods & MOD_WIN) out.modifiers |= kSuper;
  return out;
}

void setSkipTaskbar(std::uintptr_t window, bool skip) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  style = skip ? ((style | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW) : (style & ~WS_EX_TOOLWINDOW);
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style);
}

void setOnAllWorkspaces(std::uintptr_t, bool) {
  // Windows keeps a window on one virtual desktop unless the shell pins it; nothing to do here.
}

bool withoutGraphicsDevice() { return false; }  // Direct3D is always there, in hardware or its own software form

}  // namespace quillora::os
