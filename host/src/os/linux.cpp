// Linux: XDG user folders, X11 for the key grab, screen grab and window hints,
// the desktop's file manager over D-Bus (or the folder through xdg-open).
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
// The XKB header names a member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "os/area_scale.h"
#include "os/key_repeat.h"
#include "os/os.h"

// Passed to posix_spawnp, so the helpers inherit the host's whole environment.
extern char** environ;

namespace quillora::os {

namespace {

// An empty HOME counts as unset, so no path is ever built from an empty prefix such as
// "/Downloads".
std::optional<std::string> home() {
  const char* h = std::getenv("HOME");
  if (!h || !*h) return std::nullopt;
  return std::string(h);
}

// Reads one entry of user-dirs.dirs, e.g. XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<std::string> userDir(const std::string& key) {
  // An absolute value in the environment variable of the same name wins over the file; a relative
  // or empty one is ignored.
  if (const char* v = std::getenv(key.c_str()); v && v[0] == '/') return std::string(v);
  const auto h = home();
  std::string config;
  // The config folder is XDG_CONFIG_HOME when it is absolute, otherwise HOME/.config; with neither
  // there is nothing to read.
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/') config = c;
  else if (h) config = *h + "/.config";
  else return std::nullopt;
  // A missing file leaves the stream failed, so the loop runs zero times and the result is
  // nullopt.
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // Only lines of the form KEY="value" count. The size check keeps the substring in range for a
    // bare KEY=" line.
    if (!line.starts_with(key + "=\"") || line.size() < key.size() + 3 || line.back() != '"') continue;
    // Takes what lies between the quotes: for XDG_DOWNLOAD_DIR="$HOME/Downloads" it starts at key
    // length plus two and drops the closing quote.
    std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
    // Only a leading $HOME is expanded: with HOME=/home/u the value becomes /home/u/Downloads.
    if (value.starts_with("$HOME")) {
      if (!h) return std::nullopt;
      value = *h + value.substr(5);
    }
    // A value that is still not absolute is skipped, and later lines with the same key are tried.
    if (value.starts_with("/")) return value;
  }
  return std::nullopt;
}

// posix_spawnp searches PATH for argv[0]. The pointers stay valid because argv outlives the call,
// and -1 means the spawn itself was refused.
pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// Blocks the calling thread until the child ends; true only for a normal exit with status zero.
bool runAndWait(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  if (pid <= 0) return false;
  int status = 0;
  // Retries the wait while a signal interrupts it.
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
      // High nibble first, then low: a byte 0xC3 becomes %C3.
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

// Interns with only_if_exists at 0, so the server creates the atom if needed; a failed request
// gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window-manager connection for hints, opened once on the main thread.
xcb_connection_t* hintConnection() {
  // Connected once on first use and kept for the process's life. A connection in error is reported
  // as nullptr on every later call and is not reopened.
  static Connection c{xcb_connect(nullptr, nullptr)};
  return c && !xcb_connection_has_error(c.get()) ? c.get() : nullptr;
}

// Root window of the first screen listed in the connection setup.
xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// True only for a viewable window; an unmapped window, or one whose attributes cannot be read,
// gives false.
bool isMapped(xcb_connection_t* c, xcb_window_t w) {
  auto reply = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Sends a 32-bit-format client message about w to the root with both substructure masks, which is
// how EWMH requests reach the window manager.
void sendToRoot(xcb_connection_t* c, xcb_window_t w, xcb_atom_t type, std::array<uint32_t, 5> data) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = type;
  for (int i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
  xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

// One X connection and one shared-memory segment per worker thread, kept for
// the next capture: connecting, and faulting in a fresh full-screen buffer,
// cost more than the grab itself. Without MIT-SHM (a remote display) the
// pixels come over the socket instead.
class Grabber {
 public:
  // On a failed connection ok() stays false. Without MIT-SHM the Grabber still works through plain
  // GetImage, with shm_ left false.
  Grabber() : c_(xcb_connect(nullptr, nullptr)) {
    if (!ok()) return;
    // A request of an extension the server lacks would close the connection.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c_.get(), &xcb_shm_id);
    if (!extension || !extension->present) return;
    xcb_generic_error_t* error = nullptr;
    auto reply = std::unique_ptr<xcb_shm_query_version_reply_t, decltype(&std::free)>(
        xcb_shm_query_version_reply(c_.get(), xcb_shm_query_version(c_.get()), &error), &std::free);
    std::free(error);
    // Any reply means the server speaks MIT-SHM; the segment itself is only made at the first
    // grab.
    shm_ = reply != nullptr;
  }
  // Detaches and unmaps the segment while c_ still exists, since members are destroyed after the
  // destructor body.
  ~Grabber() { release(); }
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  bool ok() const { return c_ && !xcb_connection_has_error(c_.get()); }
  const xcb_screen_t* screen() const { return xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data; }

  // Calls `use(pixels, stride)` with the BGRX pixels of the area; false on failure.
  template <class Use>
  bool grab(int x, int y, int w, int h, Use use) {
    // Four bytes a pixel: an 800×600 area needs 1,920,000 bytes of segment.
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    if (shm_) {
      // The segment is reused when it is big enough and replaced when the area grows.
      if (reserve(bytes)) {
        xcb_generic_error_t* error = nullptr;
        auto reply = std::unique_ptr<xcb_shm_get_image_reply_t, decltype(&std::free)>(
            xcb_shm_get_image_reply(c_.get(),
                                    xcb_shm_get_image(c_.get(), screen()->root, static_cast<int16_t>(x),
                                                      static_cast<int16_t>(y), static_cast<uint16_t>(w),
                                                      static_cast<uint16_t>(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_,
                                                      0),
                                    &error),
            &std::free);
        std::free(error);
        // Requires a depth of at least 24 bits and a reply covering w*h*4 bytes before the pixels
        // are read; rows are then w*4 bytes apart.
        if (reply && reply->depth >= 24 && reply->size >= bytes) {
          use(static_cast<const uint8_t*>(addr_), static_cast<size_t>(w) * 4);
          return true;
        }
      }
      // Refused once (say, a server that cannot reach our memory): the socket from now on.
      shm_ = false;
      release();
    }
    // Plain GetImage: the pixels arrive inside the reply and are handed to use while the reply
    // lives.
    xcb_generic_error_t* error = nullptr;
    auto reply = std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)>(
        xcb_get_image_reply(c_.get(),
                            xcb_get_image(c_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen()->root, static_cast<int16_t>(x),
                                          static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                          ~0u),
                            &error),
        &std::free);
    std::free(error);
    // The same depth and length checks as the shared path, so a short reply fails the grab.
    if (!reply || reply->depth < 24 || static_cast<size_t>(xcb_get_image_data_length(reply.get())) < bytes)
      return false;
    use(xcb_get_image_data(reply.get()), static_cast<size_t>(w) * 4);
    return true;
  }

 private:
  // Keeps the current segment when it is large enough. Otherwise it makes a private one of exactly
  // bytes, readable and writable only by this user.
  bool reserve(size_t bytes) {
    if (addr_ && size_ >= bytes) return true;
    release();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    // shmat signals failure with (void*)-1; the unattached id is then marked for removal so it
    // does not linger.
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c_.get());
    // The checked attach waits for the server's answer, so a refusal is known here rather than at
    // the first GetImage.
    xcb_generic_error_t* e = xcb_request_check(c_.get(), xcb_shm_attach_checked(c_.get(), seg, id, 0));
    // Marked for removal at once: the segment goes away with the last detach, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (e) {
      std::free(e);
      shmdt(addr);
      return false;
    }
    // Fields are set only after every step has succeeded, so a failed reserve leaves the Grabber
    // with no segment.
    addr_ = addr;
    size_ = bytes;
    seg_ = seg;
    return true;
  }
  // Asks the server to detach only while the connection works; the local mapping is undone in
  // every case.
  void release() {
    if (!addr_) return;
    if (ok()) {
      xcb_shm_detach(c_.get(), seg_);
      xcb_flush(c_.get());
    }
    shmdt(addr_);
    addr_ = nullptr;
    size_ = 0;
  }

  Connection c_;
  // Once shm_ turns false it never turns true again for this Grabber.
  bool shm_ = false;
  // A null addr_ means no segment is attached, and size_ and seg_ are then meaningless.
  void* addr_ = nullptr;
  size_t size_ = 0;
  xcb_shm_seg_t seg_ = 0;
};

}  // namespace

// Tries the XDG entry first, then HOME/Downloads; nullopt only when neither is known.
std::optional<std::string> downloadsDir() {
  if (auto dir = userDir("XDG_DOWNLOAD_DIR")) return dir;
  const auto h = home();
  if (!h) return std::nullopt;
  const std::string dir = *h + "/Downloads";
  ::mkdir(dir.c_str(), 0755);  // first report on a fresh account
  // The path is returned whether or not mkdir succeeded, for example when the folder already
  // exists.
  return dir;
}

// Falls back to HOME/Desktop, which is not checked here; tidyShortcuts skips a folder it cannot
// list.
std::optional<std::filesystem::path> desktopFolder() {
  if (auto dir = userDir("XDG_DESKTOP_DIR")) return std::filesystem::path(*dir);
  if (const auto h = home()) return std::filesystem::path(*h + "/Desktop");
  return std::nullopt;
}

std::optional<std::filesystem::path> folderFromEnvironment(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::filesystem::path(v);
}

char pathSeparator() { return '/'; }

// O_EXCL makes creation atomic, so an existing file gives Exists and is never overwritten.
// O_CLOEXEC keeps the descriptor out of helpers spawned meanwhile.
CreateResult writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {CreateOutcome::Exists, {}};
    return {CreateOutcome::Failed, std::strerror(errno)};
  }
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues from done. An empty span just
  // creates an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes is reported as EIO, so the loop cannot spin. The text is taken
      // before close and unlink can change errno.
      const std::string error = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      ::unlink(path.c_str());  // no half-written report left behind
      return {CreateOutcome::Failed, error};
    }
    done += static_cast<size_t>(n);
  }
  // close can report a delayed write error, so a failing close also deletes the file.
  if (::close(fd) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(path.c_str());
    return {CreateOutcome::Failed, error};
  }
  return {CreateOutcome::Created, {}};
}

// Both helpers are waited for, so they run on a detached thread that owns its copy of path; the
// caller returns at once.
void revealFile(const std::string& path) {
  std::thread([path] {
    // Asks the session's file manager, over the FileManager1 D-Bus interface, to show the file,
    // waiting at most 3000 ms for a reply.
    const bool shown = runAndWait({"dbus-send", "--session", "--print-reply=literal", "--reply-timeout=3000",
                                   "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1.ShowItems", "array:string:" + fileUri(path),
                                   "string:"});
    if (shown) return;
    const auto slash = path.find_last_of('/');
    // The fallback opens the containing folder: "/a/b.txt" gives "/a", while a path without a
    // slash, or directly under root, opens "/".
    runAndWait({"xdg-open", slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash)});
  }).detach();
}

Result<std::vector<std::uint8_t>> captureScreen(Rect source, int width, int height) {
  using R = Result<std::vector<std::uint8_t>>;
  // One Grabber per calling thread, kept between calls; a broken one is replaced before use.
  thread_local std::unique_ptr<Grabber> grabber;
  if (!grabber || !grabber->ok()) grabber = std::make_unique<Grabber>();
  if (!grabber->ok()) {
    // Reset so the next call tries a fresh connection.
    grabber.reset();
    return R::failure("no screen device");
  }
  if (source.width <= 0 || source.height <= 0) return R::failure("screen capture failed");
  // Zero-filled, so a target pixel whose box holds no source pixels stays black; scaleArea sets
  // every alpha to 255.
  std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
  // Only the part of the window's rectangle that lies on the screen is read;
  // the rest stays black.
  const xcb_screen_t* screen = grabber->screen();
  // Clips to the screen: a 400×300 source at (-100, 50) on a 1920×1080 screen reads x 0..300 and y
  // 50..350, at offset (100, 0) within the source.
  const int x0 = std::max(source.x, 0), y0 = std::max(source.y, 0);
  const int x1 = std::min(source.x + source.width, static_cast<int>(screen->width_in_pixels));
  const int y1 = std::min(source.y + source.height, static_cast<int>(screen->height_in_pixels));
  const auto scale = [&](const uint8_t* pixels, size_t stride) {
    scaleArea(pixels, stride, x0 - source.x, y0 - source.y, std::max(x1 - x0, 0), std::max(y1 - y0, 0), source.width,
              source.height, out, width, height);
  };
  // With no on-screen part nothing is grabbed, and scaleArea gets no pixels, giving an opaque
  // black picture.
  if (x1 <= x0 || y1 <= y0) scale(nullptr, 0);
  else if (!grabber->grab(x0, y0, x1 - x0, y1 - y0, scale)) return R::failure("screen capture failed");
  return R::success(std::move(out));
}

// The window handle plays no part here; only the requested value decides the result.
Status setCaptureExcluded(std::uintptr_t, bool excluded) {
  // X11 has no way to keep a window out of screen captures; including it is
  // what always happens.
  if (excluded) return Status::failure("could not change the capture setting");
  return Status::success();
}

namespace {

constexpr uint16_t kLock = XCB_MOD_MASK_LOCK, kNumLock = XCB_MOD_MASK_2;
// Control with Mod1, the Alt modifier, forms the grabbed chord.
constexpr uint16_t kChord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr xcb_keysym_t kKeysymA = 0x61;

// The key code that carries the keysym "a" in the current keyboard map.
xcb_keycode_t keycodeOfA(xcb_connection_t* c) {
  // Fetches the whole keycode range in one request; the keysyms come as count rows of
  // keysyms_per_keycode entries.
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto map = std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)>(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)),
                                     nullptr),
      &std::free);
  if (!map) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  // The lowest keycode carrying the keysym in any column wins; 0 means none.
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < map->keysyms_per_keycode; ++i)
      if (syms[k * map->keysyms_per_keycode + i] == kKeysymA) return static_cast<xcb_keycode_t>(setup->min_keycode + k);
  return 0;
}

// Asks the server to report a held key as repeated presses without the
// releases in between (XKB's detectable auto-repeat); false when it cannot.
bool askDetectableRepeat(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
  if (!xkb || !xkb->present) return false;
  // XKB must be initialised on this connection with UseExtension before any other XKB request.
  auto use = std::unique_ptr<xcb_xkb_use_extension_reply_t, decltype(&std::free)>(
      xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr),
      &std::free);
  if (!use || !use->supported) return false;
  // Puts the flag in both the change mask and the value, then reads back whether the server kept
  // it on.
  const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  auto reply = std::unique_ptr<xcb_xkb_per_client_flags_reply_t, decltype(&std::free)>(
      xcb_xkb_per_client_flags_reply(c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
                                     nullptr),
      &std::free);
  return reply && (reply->value & flag);
}

// A connection of its own: the grab, and the events it brings, stay out of
// the toolkit's way, and the server's repeat setting is asked for this
// connection alone.
class X11ChordListener : public ChordListener {
 public:
  explicit X11ChordListener(Handler handler) : handler_(std::move(handler)) {}

  // The order matters: connect, find the key, ask for detectable repeat on this same connection,
  // then grab.
  Status start() {
    c_.reset(xcb_connect(nullptr, nullptr));
    if (!c_ || xcb_connection_has_error(c_.get())) return Status::failure("no X11 display");
    xcb_connection_t* c = c_.get();
    key_ = keycodeOfA(c);
    if (!key_) return Status::failure("the keyboard has no A key");
    detectable_ = askDetectableRepeat(c);
    const xcb_window_t root = rootOf(c);
    // Caps Lock and Num Lock must not change whether the chord is seen.
    const uint16_t variants[] = {0, kLock, kNumLock, kLock | kNumLock};
    // An X grab matches the modifier state exactly. With Num Lock on, Control+Alt+A arrives with
    // Mod2 set as well, so only the third variant catches it.
    for (uint16_t extra : variants) {
      xcb_generic_error_t* e = xcb_request_check(c, xcb_grab_key_checked(c, 1, root, kChord | extra, key_,
                                                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      if (e) {
        // Error code 10 is reported as the chord being held by another client; any other code is
        // reported by number.
        const std::string error = e->error_code == 10
                                      ? "Control+Alt+A is already grabbed by another X11 client"
                                      : "X11 error " + std::to_string(e->error_code) + " while grabbing Control+Alt+A";
        std::free(e);
        return Status::failure(error);  // the connection, and any grab made on it, closes with the listener
      }
    }
    xcb_flush(c);
    return Status::success();
  }

  // The connection's socket, watched by the event loop so that dispatch runs when events arrive.
  int descriptor() const override { return xcb_get_file_descriptor(c_.get()); }

  // Drains every queued event without blocking, keeping only presses and releases of the grabbed
  // key in arrival order.
  void dispatch() override {
    std::vector<RawKeyEvent> keys;
    while (auto* raw = xcb_poll_for_event(c_.get())) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> ev(raw, &std::free);
      // The top bit marks events sent by another client; masking it handles them like the others.
      const uint8_t type = ev->response_type & 0x7f;
      if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
      const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
      if (key->detail == key_) keys.push_back({type == XCB_KEY_PRESS, key->time, key->state});
    }
    // Without detectable repeat, press(t1), release(t2), press(t2), release(t3) becomes press(t1),
    // release(t3).
    if (!detectable_) keys = withoutRepeatPairs(keys);
    for (const RawKeyEvent& key : keys) {
      // With detectable repeat a held key arrives as press, press, press; only the first reaches
      // the handler.
      if (!repeat_.change(key.pressed)) continue;
      // The key is always reported as A; the modifiers are those held at that event, so releasing
      // Control first gives a release without Control.
      Shortcut shortcut{0, 'A'};
      if (key.state & XCB_MOD_MASK_SHIFT) shortcut.modifiers |= kShift;
      if (key.state & XCB_MOD_MASK_CONTROL) shortcut.modifiers |= kControlKey;
      if (key.state & XCB_MOD_MASK_1) shortcut.modifiers |= kAlt;
      // Any of Mod3, Mod4 or Mod5 counts as Super.
      if (key.state & (XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5)) shortcut.modifiers |= kSuper;
      handler_(shortcut, key.pressed ? KeyState::Pressed : KeyState::Released);
    }
  }

 private:
  Handler handler_;
  Connection c_;
  xcb_keycode_t key_ = 0;
  bool detectable_ = false;
  KeyRepeatFilter repeat_;
};

}  // namespace

Result<std::unique_ptr<ChordListener>> listenForChord(const Shortcut& chord, ChordListener::Handler handler) {
  using R = Result<std::unique_ptr<ChordListener>>;
  // Any other chord fails before an X connection is opened.
  if (!(chord == kToggleShortcut)) return R::failure("only Control+Alt+A can be registered");
  auto listener = std::make_unique<X11ChordListener>(std::move(handler));
  // A failed start destroys the listener here, closing its connection and any grabs already made.
  if (const Status s = listener->start(); !s.ok) return R::failure(s.error);
  return R::success(std::move(listener));
}

// ------------------------------------------------------------ single instance

std::string instanceName(std::string_view identifier) {
  // The socket lives in the user's own temporary folder; the user id keeps
  // two users apart where that folder is shared.
  return std::string(identifier) + "-" + std::to_string(::getuid());
}

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::getpid()); }

// X11 window managers let the running instance raise its own window.
void allowForeground(std::int64_t) {}

// ------------------------------------------------------------ desktop

std::optional<std::string> displayProblem() {
  // A variable set to the empty string counts as unset.
  const auto unset = [](const char* name) {
    const char* v = std::getenv(name);
    return !v || !*v;
  };
  // A platform chosen by hand (offscreen, say) needs no display.
  if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM"))
    return "no display to show the windows on";
  return std::nullopt;
}

// Uses a short-lived connection of its own, closed at return; screen receives the screen number
// the display names.
bool trayAvailable() {
  int screen = 0;
  Connection c{xcb_connect(nullptr, &screen)};
  if (!c || xcb_connection_has_error(c.get())) return false;
  // A tray manager owns the selection _NET_SYSTEM_TRAY_S<screen>.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const xcb_atom_t selection = atom(c.get(), name.c_str());
  if (selection == XCB_ATOM_NONE) return false;
  auto reply = std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)>(
      xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), selection), nullptr), &std::free);
  // Only shows whether some window owns the selection now; a tray started later is not seen.
  return reply && reply->owner != XCB_WINDOW_NONE;
}

namespace {
// A mapped window is changed through a client message to the root; an unmapped one by rewriting
// the property, which the window manager reads at mapping.
void setNetWmState(std::uintptr_t window, const char* stateName, bool on) {
  xcb_connection_t* c = hintConnection();
  if (!c) return;
  const auto w = static_cast<xcb_window_t>(window);
  const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE"), state = atom(c, stateName);
  if (isMapped(c, w)) {
    // Action 1 adds and 0 removes; then come the state atom, no second state, and source
    // indication 1 for a normal application.
    sendToRoot(c, w, netWmState, {on ? 1u : 0u, state, 0, 1, 0});
  } else {
    // Before mapping the window manager reads the property itself.
    auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr), &std::free);
    // The current list, read up to 64 atoms, is kept so the window's other states survive.
    std::vector<xcb_atom_t> states;
    if (reply && reply->format == 32) {
      const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
      states.assign(a, a + xcb_get_property_value_length(reply.get()) / 4);
    }
    // Removing before adding keeps the atom listed once when on and not at all when off.
    std::erase(states, state);
    if (on) states.push_back(state);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
  }
  // Flushed because the shared hint connection may send nothing else soon.
  xcb_flush(c);
}
}  // namespace

// Both hints go together, so the window leaves or joins the taskbar and the pager at once.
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
    // Desktop 0xFFFFFFFF means every desktop under EWMH.
    sendToRoot(c, w, desktop, {0xFFFFFFFFu, 1, 0, 0, 0});
  } else {
    const xcb_atom_t current = atom(c, "_NET_CURRENT_DESKTOP");
    auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, rootOf(c), current, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    // Turning it off pins the window to the current desktop, or to desktop 0 when the root's
    // property cannot be read.
    uint32_t index = 0;
    if (reply && xcb_get_property_value_length(reply.get()) >= 4)
      index = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    sendToRoot(c, w, desktop, {index, 1, 0, 0, 0});
  }
  xcb_flush(c);
}

bool withoutGraphicsDevice() {
  // LIBGL_ALWAYS_SOFTWARE set to anything other than empty or "0" forces the answer true.
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && std::strcmp(forced, "0") != 0)
    return true;
  // Mesa drivers open a DRM node, the NVIDIA driver its own device.
  if (::access("/dev/nvidiactl", F_OK) == 0) return false;
  DIR* dri = ::opendir("/dev/dri");
  // No /dev/dri at all means no device; otherwise any renderD* or card* entry counts as one.
  if (!dri) return true;
  bool found = false;
  while (const dirent* entry = ::readdir(dri))
    found = found || std::strncmp(entry->d_name, "renderD", 7) == 0 || std::strncmp(entry->d_name, "card", 4) == 0;
  ::closedir(dri);
  return !found;
}

}  // namespace quillora::os
