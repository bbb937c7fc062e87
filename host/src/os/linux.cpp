// Linux: XDG user folders, X11 for the key grab, screen grab and window hints,
// the desktop's file manager over D-Bus (or the folder through xdg-open).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "../events.h"
#include "os.h"

// Xlib only for the key-code look-up; its Status macro would hide ours.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

extern char** environ;

namespace quillora::os {

namespace {

std::optional<std::string> home() {
  const char* h = std::getenv("HOME");
  if (!h || !*h) return std::nullopt;
  return std::string(h);
}

// Reads one entry of user-dirs.dirs, e.g. XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<std::string> userDir(const std::string& key) {
  if (const char* v = std::getenv(key.c_str()); v && v[0] == '/') return std::string(v);
  const auto h = home();
  std::string config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/') config = c;
  else if (h) config = *h + "/.config";
  else return std::nullopt;
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(key + "=\"") || line.size() < key.size() + 3 || line.back() != '"') continue;
    std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
    if (value.starts_with("$HOME")) {
      if (!h) return std::nullopt;
      value = *h + value.substr(5);
    }
    if (value.starts_with("/")) return value;
  }
  return std::nullopt;
}

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

bool runAndWait(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  if (pid <= 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string fileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(hex[c >> 4]);
      uri.push_back(hex[c & 15]);
    }
  }
  return uri;
}

struct XcbDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, XcbDeleter>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window-manager connection for hints, opened once on the main thread.
xcb_connection_t* hintConnection() {
  static Connection c{xcb_connect(nullptr, nullptr)};
  return c && !xcb_connection_has_error(c.get()) ? c.get() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

bool isMapped(xcb_connection_t* c, xcb_window_t w) {
  auto reply = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

void sendToRoot(xcb_connection_t* c, xcb_window_t w, xcb_atom_t type, std::array<uint32_t, 5> data) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = type;
  for (int i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
  xcb_send_event(c, 0, rootOf(c),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

// Area average of the source box behind each target pixel (BGRX in, RGBA out).
void scaleInto(const std::vector<uint8_t>& src, int sw, int sh, std::vector<uint8_t>& dst, int dw, int dh) {
  for (int y = 0; y < dh; ++y) {
    const int y0 = static_cast<int>(static_cast<long long>(y) * sh / dh);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * sh / dh));
    for (int x = 0; x < dw; ++x) {
      const int x0 = static_cast<int>(static_cast<long long>(x) * sw / dw);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * sw / dw));
      unsigned long long b = 0, g = 0, r = 0, n = 0;
      for (int yy = y0; yy < y1 && yy < sh; ++yy) {
        const uint8_t* row = src.data() + static_cast<size_t>(yy) * sw * 4;
        for (int xx = x0; xx < x1 && xx < sw; ++xx) {
          b += row[xx * 4];
          g += row[xx * 4 + 1];
          r += row[xx * 4 + 2];
          ++n;
        }
      }
      uint8_t* out = dst.data() + (static_cast<size_t>(y) * dw + x) * 4;
      if (n) {
        out[0] = static_cast<uint8_t>(r / n);
        out[1] = static_cast<uint8_t>(g / n);
        out[2] = static_cast<uint8_t>(b / n);
      }
      out[3] = 255;
    }
  }
}

}  // namespace

std::optional<std::string> downloadsDir() {
  if (auto dir = userDir("XDG_DOWNLOAD_DIR")) return dir;
  const auto h = home();
  if (!h) return std::nullopt;
  const std::string dir = *h + "/Downloads";
  ::mkdir(dir.c_str(), 0755);  // first report on a fresh account
  return dir;
}

std::optional<std::string> desktopDir() {
  if (auto dir = userDir("XDG_DESKTOP_DIR")) return dir;
  if (const auto h = home()) return *h + "/Desktop";
  return std::nullopt;
}

char pathSeparator() { return '/'; }

CreateResult writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {CreateOutcome::Exists, {}};
    return {CreateOutcome::Failed, std::strerror(errno)};
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string error = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      ::unlink(path.c_str());  // no half-written report left behind
      return {CreateOutcome::Failed, error};
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(path.c_str());
    return {CreateOutcome::Failed, error};
  }
  return {CreateOutcome::Created, {}};
}

void revealFile(const std::string& path) {
  std::thread([path] {
    const bool shown = runAndWait({"dbus-send", "--session", "--print-reply=literal", "--reply-timeout=3000",
                                   "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1.ShowItems", "array:string:" + fileUri(path),
                                   "string:"});
    if (shown) return;
    const auto slash = path.find_last_of('/');
    runAndWait({"xdg-open", slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash)});
  }).detach();
}

Result<std::vector<std::uint8_t>> captureScreen(Rect source, int width, int height) {
  using R = Result<std::vector<std::uint8_t>>;
  std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
  Connection c{xcb_connect(nullptr, nullptr)};
  if (!c || xcb_connection_has_error(c.get())) return R::failure("no screen device");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  if (source.width <= 0 || source.height <= 0) return R::failure("screen capture failed");
  // The part of the window's rectangle that lies on the screen; the rest stays black.
  const int x0 = std::max(source.x, 0), y0 = std::max(source.y, 0);
  const int x1 = std::min(source.x + source.width, static_cast<int>(screen->width_in_pixels));
  const int y1 = std::min(source.y + source.height, static_cast<int>(screen->height_in_pixels));
  std::vector<uint8_t> pixels(static_cast<size_t>(source.width) * source.height * 4, 0);
  if (x1 > x0 && y1 > y0) {
    xcb_generic_error_t* error = nullptr;
    auto reply = std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)>(
        xcb_get_image_reply(c.get(),
                            xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(x0),
                                          static_cast<int16_t>(y0), static_cast<uint16_t>(x1 - x0),
                                          static_cast<uint16_t>(y1 - y0), ~0u),
                            &error),
        &std::free);
    std::free(error);
    const int w = x1 - x0, h = y1 - y0;
    if (!reply || reply->depth < 24 || xcb_get_image_data_length(reply.get()) < w * h * 4)
      return R::failure("screen capture failed");
    const uint8_t* data = xcb_get_image_data(reply.get());
    for (int y = 0; y < h; ++y)
      std::memcpy(pixels.data() + (static_cast<size_t>(y + y0 - source.y) * source.width + (x0 - source.x)) * 4,
                  data + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4);
  }
  scaleInto(pixels, source.width, source.height, out, width, height);
  return R::success(std::move(out));
}

Status setCaptureExcluded(std::uintptr_t, bool excluded) {
  // X11 has no way to keep a window out of screen captures; including it is
  // what always happens.
  if (excluded) return Status::failure("could not change the capture setting");
  return Status::success();
}

namespace {
constexpr uint16_t kLock = XCB_MOD_MASK_LOCK, kNumLock = XCB_MOD_MASK_2;
constexpr uint16_t kChord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
}  // namespace

Result<ChordGrab> grabToggleChord(void* display, void* connection, std::uintptr_t rootWindow) {
  using R = Result<ChordGrab>;
  auto* dpy = static_cast<Display*>(display);
  auto* c = static_cast<xcb_connection_t*>(connection);
  if (!dpy || !c) return R::failure("no X11 display");
  const KeyCode key = XKeysymToKeycode(dpy, XK_a);
  if (!key) return R::failure("the keyboard has no A key");
  const auto root = rootWindow ? static_cast<xcb_window_t>(rootWindow) : rootOf(c);
  // Caps Lock and Num Lock must not change whether the chord is seen.
  const uint16_t variants[] = {0, kLock, kNumLock, kLock | kNumLock};
  std::string error;
  for (uint16_t extra : variants) {
    xcb_generic_error_t* e = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, root, kChord | extra, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (e) {
      error = e->error_code == 10 ? "Control+Alt+A is already grabbed by another X11 client"
                                  : "X11 error " + std::to_string(e->error_code) + " while grabbing Control+Alt+A";
      std::free(e);
      break;
    }
  }
  if (!error.empty()) {
    for (uint16_t extra : variants) xcb_ungrab_key(c, key, root, kChord | extra);
    xcb_flush(c);
    return R::failure(error);
  }
  return R::success(ChordGrab{key});
}

KeyEvent readKeyEvent(const ChordGrab& grab, const void* nativeEvent) {
  const auto* ev = static_cast<const xcb_generic_event_t*>(nativeEvent);
  const uint8_t type = ev->response_type & 0x7f;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return {};
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(ev);
  if (key->detail != grab.key || grab.key == 0) return {};
  KeyEvent out;
  out.isKey = true;
  out.pressed = type == XCB_KEY_PRESS;
  out.key = 'A';
  const uint16_t s = key->state;
  if (s & XCB_MOD_MASK_SHIFT) out.modifiers |= kShift;
  if (s & XCB_MOD_MASK_CONTROL) out.modifiers |= kControlKey;
  if (s & XCB_MOD_MASK_1) out.modifiers |= kAlt;
  if (s & (XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5)) out.modifiers |= kSuper;
  return out;
}

namespace {
void setNetWmState(std::uintptr_t window, const char* stateName, bool on) {
  xcb_connection_t* c = hintConnection();
  if (!c) return;
  const auto w = static_cast<xcb_window_t>(window);
  const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE"), state = atom(c, stateName);
  if (isMapped(c, w)) {
    sendToRoot(c, w, netWmState, {on ? 1u : 0u, state, 0, 1, 0});
  } else {
    // Before mapping the window manager reads the property itself.
    auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr), &std::free);
    std::vector<xcb_atom_t> states;
    if (reply && reply->format == 32) {
      const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
      states.assign(a, a + xcb_get_property_value_length(reply.get()) / 4);
    }
    std::erase(states, state);
    if (on) states.push_back(state);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
  }
  xcb_flush(c);
}
}  // namespace

void setSkipTaskbar(std::uintptr_t window, bool skip) {
  setNetWmState(window, "_NET_WM_STATE_SKIP_TASKBAR", skip);
  setNetWmState(window, "_NET_WM_STATE_SKIP_PAGER", skip);
}

void setOnAllWorkspaces(std::uintptr_t window, bool on) {
  xcb_connection_t* c = hintConnection();
  if (!c) return;
  const auto w = static_cast<xcb_window_t>(window);
  const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
  if (on) {
    sendToRoot(c, w, desktop, {0xFFFFFFFFu, 1, 0, 0, 0});
  } else {
    const xcb_atom_t current = atom(c, "_NET_CURRENT_DESKTOP");
    auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, rootOf(c), current, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    uint32_t index = 0;
    if (reply && xcb_get_property_value_length(reply.get()) >= 4)
      index = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    sendToRoot(c, w, desktop, {index, 1, 0, 0, 0});
  }
  xcb_flush(c);
}

}  // namespace quillora::os
