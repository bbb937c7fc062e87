/*
 * Tests the routines that react to window, tray, menu and shortcut events, and the start-up setup
 * step, using fakes. FakeShell, its FakeWindows and FakeFacilities all log into one shared Log, so
 * each test checks the exact order of window operations and of events sent to the control page.
 * Named calls can be made to fail. The tests show that every step is tried even after failures,
 * and that the control window's close becomes a page event, with an exit only if that event cannot
 * be delivered. They also show that the overlay's close hides the window rather than removing it.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/setup.h"

using namespace quillora;

namespace {

// Records every call in one log, in order; any operation can be made to fail.
struct Log {
  // One log is shared by the shell, its windows and the facilities, so their calls interleave in
  // their true order.
  std::vector<std::string> calls;
  // Holds the exact call strings, arguments included, that should return failure.
  std::set<std::string> failing;
  Status step(const std::string& call) {
    calls.push_back(call);
    return failing.contains(call) ? Status::failure("refused") : Status::success();
  }
};

class FakeWindow : public shell::Window {
 public:
  FakeWindow(std::string label, Log& log) : label_(std::move(label)), log_(log) {}
  std::string label() const override { return label_; }
  Status show() override { return log_.step(label_ + ".show"); }
  Status hide() override { return log_.step(label_ + ".hide"); }
  Status unminimize() override { return log_.step(label_ + ".unminimize"); }
  Status setFocus() override { return log_.step(label_ + ".setFocus"); }
  Status maximize() override { return log_.step(label_ + ".maximize"); }
  Status setTitle(const std::string& t) override { return log_.step(label_ + ".setTitle " + t); }
  // State reads are logged but never fail; nullopt models a state that cannot be read.
  std::optional<bool> isMinimized() override {
    log_.calls.push_back(label_ + ".isMinimized");
    return minimized;
  }
  std::optional<bool> isVisible() override {
    log_.calls.push_back(label_ + ".isVisible");
    return visible;
  }
  std::optional<bool> minimized = false;
  std::optional<bool> visible = true;

 private:
  std::string label_;
  Log& log_;
};

class FakeShell : public shell::Shell {
 public:
  Log log;
  // std::less<> lets window() look up a string_view without building a std::string.
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows;
  // Adding a label that already exists replaces its window.
  FakeWindow& add(const std::string& label) { return *(windows[label] = std::make_unique<FakeWindow>(label, log)); }
  shell::Window* window(std::string_view label) override {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  // Each emit is logged as "emit label event payload", so a test can make one specific event fail.
  Status emitTo(std::string_view label, std::string_view event, std::string_view payload) override {
    return log.step("emit " + std::string(label) + " " + std::string(event) + " " + std::string(payload));
  }
  // Exit requests are only recorded; they cannot fail.
  void requestExit(int code) override { log.calls.push_back("exit " + std::to_string(code)); }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(Routines, ShowControlTriesEveryStepInOrder) {
  FakeShell s;
  s.add("control");
  s.log.failing = {"control.show", "control.unminimize"};
  // Every step is still attempted after earlier ones fail.
  showControl(s);
  EXPECT_EQ(s.log.calls, (Calls{"control.show", "control.unminimize", "control.setFocus"}));
}

TEST(Routines, ShowControlWithoutAControlWindowDoesNothing) {
  FakeShell s;
  s.add("overlay");
  // With no window labelled control, nothing is called, not even on the overlay.
  showControl(s);
  EXPECT_TRUE(s.log.calls.empty());
}

TEST(Routines, ToggleRestoresAMinimisedOverlayAndAlwaysEmits) {
  FakeShell s;
  s.add("control");
  auto& overlay = s.add("overlay");
  overlay.minimized = true;
  // A minimised overlay is restored, and the toggle event goes to control whatever the overlay's
  // state.
  toggle(s);
  EXPECT_EQ(s.log.calls, (Calls{"overlay.isMinimized", "overlay.unminimize", "emit control toggle-chat null"}));

  s.log.calls.clear();
  overlay.minimized = false;
  toggle(s);
  EXPECT_EQ(s.log.calls, (Calls{"overlay.isMinimized", "emit control toggle-chat null"}));

  s.log.calls.clear();
  overlay.minimized = std::nullopt;  // the state cannot be read
  toggle(s);
  EXPECT_EQ(s.log.calls, (Calls{"overlay.isMinimized", "emit control toggle-chat null"}));

  s.log.calls.clear();
  s.windows.erase("overlay");  // closed with Alt+F4
  s.log.failing = {"emit control toggle-chat null"};
  toggle(s);
  EXPECT_EQ(s.log.calls, (Calls{"emit control toggle-chat null"}));  // a failed emit is ignored: no exit
}

TEST(Routines, QuitRequestExitsOnlyWhenThePageCannotHear) {
  FakeShell s;
  s.add("control");
  // Quit first brings control forward and then asks the page; if that emit fails, exit 0 follows
  // as the fifth call.
  quitRequest(s);
  EXPECT_EQ(s.log.calls,
            (Calls{"control.show", "control.unminimize", "control.setFocus", "emit control close-requested null"}));
  s.log.calls.clear();
  s.log.failing = {"emit control close-requested null"};
  quitRequest(s);
  EXPECT_EQ(s.log.calls.back(), "exit 0");
  EXPECT_EQ(s.log.calls.size(), 5u);
}

TEST(Routines, CloseOfControlIsHeldBackAndHandedToThePage) {
  FakeShell s;
  s.add("control");
  s.add("overlay");
  // true means the close was taken over and the window stays open.
  EXPECT_TRUE(onWindowEvent(s, "control", WindowEventKind::CloseRequested));
  EXPECT_EQ(s.log.calls,
            (Calls{"control.show", "control.unminimize", "control.setFocus", "emit control close-requested null"}));
  s.log.calls.clear();
  // Other event kinds, and a close of an unknown window, are left unhandled and cause no calls.
  EXPECT_FALSE(onWindowEvent(s, "control", WindowEventKind::Other));
  EXPECT_FALSE(onWindowEvent(s, "overlay", WindowEventKind::Other));
  EXPECT_FALSE(onWindowEvent(s, "other", WindowEventKind::CloseRequested));
  EXPECT_TRUE(s.log.calls.empty());

  s.log.failing = {"emit control close-requested null"};
  // When the page cannot be reached, the close ends the app with code 0 instead.
  EXPECT_TRUE(onWindowEvent(s, "control", WindowEventKind::CloseRequested));
  EXPECT_EQ(s.log.calls.back(), "exit 0");
}

TEST(Routines, CloseOfTheOverlayHidesThePanelAndKeepsTheWindow) {
  struct Case {
    std::optional<bool> visible;
    Calls calls;
  };
  // An unknown visibility is treated as shown, so the control page is still told.
  const Case cases[] = {
      // Shown: hidden at once, and the control page told the panel is away.
      {true, {"overlay.isVisible", "overlay.hide", "emit control toggle-chat null"}},
      {false, {"overlay.isVisible", "overlay.hide"}},
      {std::nullopt, {"overlay.isVisible", "overlay.hide", "emit control toggle-chat null"}},
  };
  for (const auto& c : cases) {
    FakeShell s;
    s.add("control");
    s.add("overlay").visible = c.visible;
    EXPECT_TRUE(onWindowEvent(s, "overlay", WindowEventKind::CloseRequested));
    EXPECT_EQ(s.log.calls, c.calls);
    // The overlay window object survives its own close.
    EXPECT_NE(s.window("overlay"), nullptr);
  }
  FakeShell s;
  s.add("control");
  // With no overlay there is nothing to hide, so the close is not handled.
  EXPECT_FALSE(onWindowEvent(s, "overlay", WindowEventKind::CloseRequested));  // already gone
}

TEST(Routines, TrayEventsOnlyLeftReleaseShowsControl) {
  struct Case {
    TrayEvent event;
    bool shows;
  };
  // Only a left-button release on Click shows control; a press, other buttons, a double click and
  // hover events do nothing.
  const Case cases[] = {
      {{TrayEvent::Click, MouseButton::Left, ButtonState::Up}, true},
      {{TrayEvent::Click, MouseButton::Left, ButtonState::Down}, false},
      {{TrayEvent::Click, MouseButton::Right, ButtonState::Up}, false},
      {{TrayEvent::Click, MouseButton::Right, ButtonState::Down}, false},
      {{TrayEvent::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{TrayEvent::DoubleClick, MouseButton::Left, ButtonState::Down}, false},
      {{TrayEvent::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{TrayEvent::Move, MouseButton::Left, ButtonState::Up}, false},
      {{TrayEvent::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    FakeShell s;
    s.add("control");
    onTrayEvent(s, c.event);
    EXPECT_EQ(!s.log.calls.empty(), c.shows) << c.event.kind << "/" << int(c.event.button) << "/" << int(c.event.state);
  }
}

TEST(Routines, MenuEventsById) {
  // Ids match case-sensitively, and an unknown id does nothing.
  const std::pair<std::string, Calls> cases[] = {
      {"open", {"control.show", "control.unminimize", "control.setFocus"}},
      {"toggle", {"overlay.isMinimized", "emit control toggle-chat null"}},
      {"quit", {"control.show", "control.unminimize", "control.setFocus", "emit control close-requested null"}},
      {"Quit", {}},
      {"", {}},
      {"close", {}},
  };
  for (const auto& [id, expected] : cases) {
    FakeShell s;
    s.add("control");
    s.add("overlay");
    onMenuEvent(s, id);
    EXPECT_EQ(s.log.calls, expected) << "menu id " << id;
  }
}

TEST(Routines, MenuTable) {
  ASSERT_EQ(kTrayMenu.size(), 3u);
  const HostTexts english;
  EXPECT_EQ(kTrayMenu[0].id, "open");
  EXPECT_EQ(menuText(english, kTrayMenu[0]), "Open Quillora");
  EXPECT_EQ(kTrayMenu[1].id, "toggle");
  EXPECT_EQ(menuText(english, kTrayMenu[1]), "Open or close the chat  (Ctrl+Alt+A)");
  EXPECT_EQ(kTrayMenu[2].id, "quit");
  EXPECT_EQ(menuText(english, kTrayMenu[2]), "Quit");
  // A regional tag such as de-AT still selects the German texts.
  const HostTexts german = HostTexts::forLanguages({"de-AT"});
  EXPECT_EQ(menuText(german, kTrayMenu[0]), "Quillora öffnen");
  EXPECT_EQ(menuText(german, kTrayMenu[1]), "Chat öffnen oder schließen  (Ctrl+Alt+A)");
  EXPECT_EQ(menuText(german, kTrayMenu[2]), "Beenden");
  EXPECT_EQ(kTrayId, "quillora-tray");
}

TEST(Shortcuts, OnlyThePressOfTheExactChordToggles) {
  struct Case {
    Shortcut shortcut;
    KeyState state;
    bool toggles;
  };
  // The modifiers must match exactly. An extra Shift or Super, a missing modifier, a different key
  // or a key release does not toggle.
  const Case cases[] = {
      {{kControlKey | kAlt, 'A'}, KeyState::Pressed, true},
      {{kControlKey | kAlt, 'A'}, KeyState::Released, false},
      {{kControlKey | kAlt | kShift, 'A'}, KeyState::Pressed, false},
      {{kControlKey | kAlt | kSuper, 'A'}, KeyState::Pressed, false},
      {{kControlKey, 'A'}, KeyState::Pressed, false},
      {{kAlt, 'A'}, KeyState::Pressed, false},
      {{kControlKey | kAlt, 'B'}, KeyState::Pressed, false},
  };
  for (const auto& c : cases) {
    FakeShell s;
    s.add("control");
    onShortcut(s, kToggleShortcut, c.shortcut, c.state);
    EXPECT_EQ(!s.log.calls.empty(), c.toggles) << c.shortcut.modifiers << c.shortcut.key;
  }
  EXPECT_EQ(kToggleShortcut, (Shortcut{kAlt | kControlKey, 'A'}));
  // Keys compare case-sensitively, so 'a' is not 'A'.
  EXPECT_FALSE((kToggleShortcut == Shortcut{kControlKey | kAlt, 'a'}));
}

namespace {
class FakeFacilities : public Facilities {
 public:
  explicit FakeFacilities(Log& log) : log_(log) {}
  void tidyShortcuts(std::string_view title) override { log_.calls.push_back("tidy " + std::string(title)); }
  Status registerShortcut(const Shortcut& s) override {
    // The log writes the modifier mask as a number followed by the key, which gives "6A" for the
    // toggle chord.
    return log_.step("register " + std::to_string(s.modifiers) + s.key);
  }
  Status createTray(std::string_view tooltip) override { return log_.step("tray " + std::string(tooltip)); }
  bool trayAvailable() override {
    log_.calls.push_back("tray available?");
    return tray;
  }
  bool tray = true;

 private:
  Log& log_;
};
}  // namespace

TEST(Setup, RunsInOrderAndIgnoresWindowFailures) {
  FakeShell s;
  s.add("control");
  s.add("overlay");
  s.log.failing = {"control.setTitle Quillora 1.6.4"};
  FakeFacilities f(s.log);
  std::ostringstream err;
  // A failing setTitle neither stops setup nor writes to err. The order is: titles and maximize
  // for each window, then tidy, register, tray creation and the tray check.
  EXPECT_TRUE(setupStep(s, f, kToggleShortcut, "1.6.4", err).ok);
  EXPECT_EQ(s.log.calls,
            (Calls{"control.setTitle Quillora 1.6.4", "control.maximize", "overlay.setTitle Quillora 1.6.4 Sidebar",
                   "tidy Quillora 1.6.4", "register 6A", "tray Quillora 1.6.4", "tray available?"}));
  EXPECT_EQ(err.str(), "");
}

TEST(Setup, ADesktopWithoutTrayIsReportedOnceAndStartUpGoesOn) {
  FakeShell s;
  s.add("control");
  FakeFacilities f(s.log);
  f.tray = false;
  std::ostringstream err;
  // A missing tray adds a single line to err, and setup still succeeds.
  EXPECT_TRUE(setupStep(s, f, kToggleShortcut, "1.6.4", err).ok);
  EXPECT_EQ(err.str(),
            "Quillora: this desktop has no system tray, so there is no tray icon; the app runs on without it\n");
  EXPECT_EQ(s.log.calls.back(), "tray available?");
}

TEST(Setup, ShortcutFailureIsReportedAndStartUpGoesOn) {
  FakeShell s;
  s.add("control");
  s.log.failing = {"register 6A"};
  FakeFacilities f(s.log);
  std::ostringstream err;
  // A shortcut failure is reported with the facility's failure text, and setup still goes on to
  // the tray.
  EXPECT_TRUE(setupStep(s, f, kToggleShortcut, "2.0.1", err).ok);
  EXPECT_EQ(err.str(), "Quillora: could not register the global shortcut: refused\n");
  EXPECT_EQ(s.log.calls.back(), "tray available?");
  EXPECT_EQ(s.log.calls.front(), "control.setTitle Quillora 2.0.1");
}

TEST(Setup, StartUpLinesAreInTheSystemsLanguage) {
  FakeShell s;
  s.add("control");
  s.log.failing = {"register 6A"};
  FakeFacilities f(s.log);
  f.tray = false;
  std::ostringstream err;
  // The HostTexts passed in set the language of the err lines; the facility's own failure text is
  // left as it is.
  EXPECT_TRUE(setupStep(s, f, kToggleShortcut, "2.0.1", err, HostTexts::forLanguages({"ja-JP"})).ok);
  EXPECT_EQ(
      err.str(),
      "Quillora: グローバルショートカットを登録できませんでした: refused\n"
      "Quillora: "
      "このデスクトップにはシステムトレイがないため、トレイアイコンは表示されません。アプリはそのまま動作します\n");
}

TEST(Setup, MissingWindowsAreSkippedAndATrayFailureFailsSetup) {
  FakeShell s;
  s.log.failing = {"tray Quillora 1.6.4"};
  FakeFacilities f(s.log);
  std::ostringstream err;
  // With no windows, the window steps are skipped. Tray creation is the failure that fails setup,
  // and the availability check is never reached.
  const Status st = setupStep(s, f, kToggleShortcut, "1.6.4", err);
  EXPECT_FALSE(st.ok);
  EXPECT_EQ(s.log.calls, (Calls{"tidy Quillora 1.6.4", "register 6A", "tray Quillora 1.6.4"}));
}
