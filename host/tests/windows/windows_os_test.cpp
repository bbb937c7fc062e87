// The Windows OS layer and the core that uses it, through real Win32 calls
// (under Wine on the build machines; see run_under_wine.sh).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/shortcut_upkeep.h"
#include "core/text.h"
#include "os/os.h"

using namespace quillora;
namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, whose own name is not ASCII.
struct WideDir {
  fs::path path;
  // Builds temp\quillora-<pid>-<ticks>\leaf, where the leaf may hold backslashes that create
  // nested folders. The process id and tick count keep separate runs apart.
  explicit WideDir(const std::wstring& leaf) {
    wchar_t temp[MAX_PATH];
    // The wide call keeps a temp path that lies outside the ANSI code page intact.
    GetTempPathW(MAX_PATH, temp);
    path = fs::path(temp) /
           (L"quillora-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64())) / leaf;
    fs::create_directories(path);
  }
  ~WideDir() {
    std::error_code ec;
    // Removes the folder directly above the leaf and ignores errors, so cleanup never throws from
    // a destructor.
    fs::remove_all(path.parent_path(), ec);
  }
};

void touch(const fs::path& p, const std::string& content = "") {
  // The wide call creates names outside the code page exactly as given. CREATE_ALWAYS truncates an
  // existing file, and a share mode of 0 locks the file while it is open.
  HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // An ASSERT in a void helper returns only from the helper, so the calling test goes on.
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << pathText(p);
  DWORD written = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(h);
}

std::string contentOf(const fs::path& p) {
  // Binary mode compares bytes exactly, and a file that cannot be opened yields an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names exactly as the system lists them.
std::set<std::wstring> names(const fs::path& dir) {
  std::set<std::wstring> out;
  WIN32_FIND_DATAW data;
  // The wide API returns names as stored, including ones a narrow API could not represent. A
  // folder that cannot be listed gives an empty set.
  HANDLE find = FindFirstFileW((dir / L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") out.insert(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return out;
}

// Sets an environment variable for this process and puts it back afterwards.
struct WideEnv {
  std::wstring name;
  std::optional<std::wstring> old;
  WideEnv(std::wstring n, const wchar_t* value) : name(std::move(n)) {
    wchar_t buffer[32768];
    // GetEnvironmentVariableW returns 0 for a missing variable and the needed size when the buffer
    // is too small. In both cases old stays empty, so the variable is later deleted rather than
    // restored.
    if (const DWORD len = GetEnvironmentVariableW(name.c_str(), buffer, 32768); len > 0 && len < 32768) old = buffer;
    // A null value deletes the variable.
    SetEnvironmentVariableW(name.c_str(), value);
  }
  ~WideEnv() { SetEnvironmentVariableW(name.c_str(), old ? old->c_str() : nullptr); }
};

std::string utf8(const std::wstring& w) {
  // wchar_t is 16 bits on Windows, so the wide string is read as UTF-16 code units without
  // copying.
  return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// Dispatches this thread's messages until the time is up, so windows paint and hot-key messages
// are delivered. The 10 ms sleep keeps the loop from spinning.
void pump(std::chrono::milliseconds forHowLong) {
  const auto end = std::chrono::steady_clock::now() + forHowLong;
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

const std::wstring kJose = L"Jos\u00e9 \u65e5\u672c";  // outside every ANSI code page at once

}  // namespace

// ------------------------------------------------------------ folders

TEST(Folders, EnvironmentFoldersAreReadInWideCharacters) {
  const std::wstring roaming = L"C:\\Users\\" + kJose + L"\\AppData\\Roaming";
  const std::wstring longValue = L"C:\\" + std::wstring(400, L'\u00e9');  // longer than MAX_PATH
  // An empty value and an unset variable both give no folder. Set values come back unchanged,
  // however long.
  const std::pair<const wchar_t*, std::optional<std::wstring>> cases[] = {
      {roaming.c_str(), roaming},
      {longValue.c_str(), longValue},
      {L"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    WideEnv env(L"APPDATA", value);
    // The value is set through the wide API and compared as a wide string, so any loss through a
    // code page would show.
    const auto folder = os::folderFromEnvironment("APPDATA");
    ASSERT_EQ(folder.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(folder->wstring(), *expected);
    }
  }
}

TEST(Folders, TheShortcutFoldersAreTheDesktopAndTheStartMenuUnderAppData) {
  const std::wstring roaming = L"C:\\Users\\" + kJose + L"\\AppData\\Roaming";
  WideEnv env(L"APPDATA", roaming.c_str());
  // The desktop comes first, then the programs folder built from APPDATA.
  const auto folders = shortcutFolders();
  ASSERT_EQ(folders.size(), 2u);
  const auto desktop = os::desktopFolder();
  ASSERT_TRUE(desktop.has_value());
  EXPECT_EQ(folders[0], *desktop);
  // The desktop must exist on disk, while the APPDATA path here is only a string.
  EXPECT_TRUE(fs::is_directory(*desktop)) << pathText(*desktop);
  EXPECT_EQ(folders[1].wstring(), roaming + L"\\Microsoft\\Windows\\Start Menu\\Programs");

  // Removing APPDATA leaves only the desktop. The earlier WideEnv restores the original value
  // afterwards, since destruction runs in reverse order.
  WideEnv unset(L"APPDATA", nullptr);
  EXPECT_EQ(shortcutFolders().size(), 1u);
}

// ------------------------------------------------------------ shortcut upkeep

TEST(ShortcutUpkeep, TidiesFoldersWithNamesOutsideTheCodePage) {
  // Each WideDir has its own run folder, with the leaf nested below a non-ASCII folder name.
  WideDir desktop(kJose + L"\\Desktop");
  WideDir menu(kJose + L"\\Start Menu");
  // None of these names meets the stale rule, so each must keep both its name and its content.
  const std::vector<std::wstring> untouched = {
      L"\u65e5\u672c\u8a9e notes.txt",
      L"Quillora 1.6.3 \u2013 copie.lnk",  // an en dash: not a version
      L"\u00dcnic\u00f8de.lnk",
      L"Quillora 1.\u0663.lnk",  // an Arabic-Indic digit is no ASCII digit
  };
  touch(desktop.path / L"Quillora Prototypes.lnk", "the old shortcut");
  // Each file holds its own name in UTF-8, so a file swapped with another would fail the content
  // check.
  for (const auto& name : untouched) touch(desktop.path / name, utf8(name));
  touch(menu.path / L"Quillora 1.5.lnk", "older");
  touch(menu.path / L"Quillora 1.6.4.lnk", "current");

  tidyShortcuts("Quillora 1.6.4", {desktop.path, menu.path});

  std::set<std::wstring> expected(untouched.begin(), untouched.end());
  expected.insert(L"Quillora 1.6.4.lnk");
  EXPECT_EQ(names(desktop.path), expected);
  // The stale desktop shortcut was renamed, not recreated, so it keeps its old content.
  EXPECT_EQ(contentOf(desktop.path / L"Quillora 1.6.4.lnk"), "the old shortcut");
  for (const auto& name : untouched) EXPECT_EQ(contentOf(desktop.path / name), utf8(name));
  EXPECT_EQ(names(menu.path), std::set<std::wstring>{L"Quillora 1.6.4.lnk"});
  // Beside an existing current shortcut the stale one is deleted, and the current one keeps its
  // content.
  EXPECT_EQ(contentOf(menu.path / L"Quillora 1.6.4.lnk"), "current");
}

TEST(ShortcutUpkeep, ANameThatCannotBeReadIsPassedOverAndTheRestOfTheFolderStillTidied) {
  WideDir desktop(kJose);
  // A lone surrogate has no UTF-8 form: the name is read with a replacement character.
  const std::wstring unreadable = std::wstring(L"Quillora 1.6.3") + wchar_t(0xD800) + L".lnk";
  // CREATE_NEW with a lone surrogate in the name. A system that refuses such a name skips the test
  // instead of failing.
  HANDLE h = CreateFileW((desktop.path / unreadable).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this system does not store names with a lone surrogate";
  CloseHandle(h);
  // nameText puts U+FFFD in place of the surrogate, so the name no longer meets the stale rule.
  EXPECT_EQ(nameText(desktop.path / unreadable), "Quillora 1.6.3\xef\xbf\xbd.lnk");
  touch(desktop.path / L"Quillora 1.6.lnk", "stale");
  touch(desktop.path / L"Quillora 1.6.2.lnk", "stale too");

  tidyShortcuts("Quillora 1.6.4", {desktop.path});

  const auto left = names(desktop.path);
  EXPECT_TRUE(left.contains(unreadable));
  EXPECT_TRUE(left.contains(L"Quillora 1.6.4.lnk"));
  // Of the two valid stale names one was renamed and the other deleted, leaving exactly the
  // unreadable file and the current shortcut.
  EXPECT_EQ(left.size(), 2u);
}

// ------------------------------------------------------------ saved reports

// Needs the folder run_under_wine.sh fills from the Unix side.
TEST(ShortcutUpkeep, ANameThatIsNotUtf8OnTheDriveIsPassedOverAndTheRestTidied) {
  const char* signals = std::getenv("QUILLORA_WINE_SIGNALS");
  if (!signals || !*signals) GTEST_SKIP() << "no folder with such names (run through run_under_wine.sh)";
  // The signals folder is given as a Unix path. Prefixing Z: reaches it through Wine's drive for
  // the Unix root, and make_preferred turns the slashes into backslashes.
  const fs::path dir = fs::path(std::string("Z:") + signals + "/odd").make_preferred();
  const auto before = names(dir);
  // The checks below expect two entries: "Quillora 1.6.lnk" holding "stale" and one other name
  // holding "odd".
  ASSERT_EQ(before.size(), 2u);
  tidyShortcuts("Quillora 1.6.4", {dir});
  const auto after = names(dir);
  EXPECT_TRUE(after.contains(L"Quillora 1.6.4.lnk"));
  // The stale shortcut was renamed, so the current name holds its content.
  EXPECT_EQ(contentOf(dir / L"Quillora 1.6.4.lnk"), "stale");
  ASSERT_EQ(after.size(), 2u);
  for (const auto& name : before)
    if (name != L"Quillora 1.6.lnk") {
      EXPECT_TRUE(after.contains(name));
      EXPECT_EQ(contentOf(dir / name), "odd");
    }
}

TEST(SaveReport, ChoosesTheFirstFreeNameInDownloadsAndNeverReplacesAFile) {
  const auto downloads = os::downloadsDir();
  ASSERT_TRUE(downloads.has_value());
  // downloadsDir returns UTF-8, so it goes through u8string to get the right wide path.
  const fs::path folder = fs::path(std::u8string(downloads->begin(), downloads->end()));
  ASSERT_TRUE(fs::is_directory(folder)) << *downloads;
  // Wine gives every run the same process id: the tick count keeps runs apart.
  const std::string base = "Quillora wine " + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount64());
  const std::vector<std::uint8_t> pdf = {'%', 'P', 'D', 'F', 0, 255};
  std::vector<fs::path> made;

  // The name rule drops what Windows cannot hold in a file name.
  const auto first = saveReport(base + ": F\xc3\xadsica/3\xc2\xba.pdf", pdf, downloads);
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_EQ(*first.value, *downloads + "\\" + base + " Fsica3.pdf");
  made.push_back(fs::path(std::u8string(first.value->begin(), first.value->end())));
  EXPECT_EQ(contentOf(made.back()), std::string(pdf.begin(), pdf.end()));

  // A file and a folder of the next names are both taken.
  const fs::path second = folder / (std::u8string(base.begin(), base.end()) + u8" Fsica3 (2).pdf");
  touch(second, "someone else's");
  const fs::path third = folder / (std::u8string(base.begin(), base.end()) + u8" Fsica3 (3).pdf");
  fs::create_directory(third);
  // The extension is added when missing. The plain name, (2) as a file and (3) as a folder are all
  // taken, so the first free name is (4).
  const auto fourth = saveReport(base + " Fsica3", pdf, downloads);
  ASSERT_TRUE(fourth.ok()) << fourth.error;
  EXPECT_EQ(*fourth.value, *downloads + "\\" + base + " Fsica3 (4).pdf");
  made.push_back(fs::path(std::u8string(fourth.value->begin(), fourth.value->end())));
  // The occupied name keeps its content, so the search for a free name never overwrites.
  EXPECT_EQ(contentOf(second), "someone else's");

  // Creation is exclusive: an existing file is reported, not overwritten.
  const auto again = os::writeNewFile(*first.value, std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(again.outcome, os::CreateOutcome::Exists);
  EXPECT_EQ(contentOf(made.front()), std::string(pdf.begin(), pdf.end()));

  // Wine may still hold a just-closed file for a moment; leftovers in the
  // test's own Downloads are harmless, so tidying never fails the test.
  std::error_code ignored;
  for (const auto& p : made) fs::remove(p, ignored);
  fs::remove(second, ignored);
  fs::remove(third, ignored);
}

TEST(SaveReport, WritesUnderAFolderWhoseNameIsOutsideTheCodePage) {
  WideDir dir(kJose);
  // pathText gives the folder in UTF-8, the form that saveReport and writeNewFile take.
  const std::string folder = pathText(dir.path);
  const auto saved = saveReport("Class 7B", std::vector<std::uint8_t>{7, 8, 9}, folder);
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(names(dir.path), std::set<std::wstring>{L"Class 7B.pdf"});
  EXPECT_EQ(contentOf(dir.path / L"Class 7B.pdf"), "\x07\x08\x09");
  // A missing parent folder reports Failed with a message, not Exists.
  const auto missing = os::writeNewFile(folder + "\\no such folder\\x.pdf", std::vector<std::uint8_t>{1});
  EXPECT_EQ(missing.outcome, os::CreateOutcome::Failed);
  EXPECT_FALSE(missing.error.empty());
}

TEST(Reveal, TheFileManagerGetsSelectAndTheQuotedPathAsOneArgument) {
  // The path is quoted directly after /select, with no space, so paths with spaces or parentheses
  // stay one argument, and UTF-8 input comes out as UTF-16.
  const std::pair<std::string, std::wstring> cases[] = {
      {"C:\\Users\\Jos\xc3\xa9\\Downloads\\Class 7B.pdf",
       L"explorer /select,\"C:\\Users\\Jos\u00e9\\Downloads\\Class 7B.pdf\""},
      {"C:\\Downloads\\Quillora report (2).pdf", L"explorer /select,\"C:\\Downloads\\Quillora report (2).pdf\""},
  };
  for (const auto& [path, line] : cases) EXPECT_EQ(os::revealCommandLine(path), line);
}

// ------------------------------------------------------------ single instance

TEST(SingleInstance, TheNameIsPerUserAndLogOnSession) {
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  const std::string name = os::instanceName("app.quillora.prototypes14");
  // The name joins the given prefix, the user's SID and the session id with dashes, and it stays
  // the same from call to call.
  EXPECT_TRUE(name.starts_with("app.quillora.prototypes14-S-1-5-")) << name;
  EXPECT_TRUE(name.ends_with("-" + std::to_string(session))) << name;
  EXPECT_EQ(name, os::instanceName("app.quillora.prototypes14"));
  // Two log-ons of one user differ only in their session.
  EXPECT_NE(os::instanceNameFor("app", "S-1-5-21-1", 1), os::instanceNameFor("app", "S-1-5-21-1", 2));
  // Two users in the same session also get different names.
  EXPECT_NE(os::instanceNameFor("app", "S-1-5-21-1", 1), os::instanceNameFor("app", "S-1-5-21-2", 1));
  EXPECT_EQ(os::currentProcessId(), static_cast<std::int64_t>(GetCurrentProcessId()));
}

// ------------------------------------------------------------ screen

namespace {
// A borderless window painted one colour, on top.
struct ColourWindow {
  HWND hwnd = nullptr;
  HBRUSH brush = nullptr;
  ColourWindow(int x, int y, int w, int h, COLORREF colour) {
    // The class background brush paints the whole client area in the colour. WS_POPUP gives no
    // frame, and WS_EX_TOPMOST keeps the window above others, so captured pixels are its own.
    brush = CreateSolidBrush(colour);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hbrBackground = brush;
    cls.lpszClassName = L"QuilloraTestColour";
    RegisterClassExW(&cls);
    hwnd = CreateWindowExW(WS_EX_TOPMOST, L"QuilloraTestColour", L"colour", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                           nullptr, cls.hInstance, nullptr);
    UpdateWindow(hwnd);
    // Pumps for half a second so the window is shown and painted before the screen is read.
    pump(std::chrono::milliseconds(500));
  }
  ~ColourWindow() {
    // Destroys the window before deleting the brush it paints with.
    DestroyWindow(hwnd);
    DeleteObject(brush);
  }
};
}  // namespace

TEST(Capture, AWindowsAreaIsScaledIntoRgbaRowsWithOpaqueAlpha) {
  ColourWindow window(300, 50, 240, 120, RGB(10, 200, 30));
  ASSERT_NE(window.hwnd, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(window.hwnd, &r));
  // GetWindowRect gives edges, while captureScreen takes an origin plus a width and height.
  const os::Rect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
  // Scales the 240x120 area down to 60x30 at four bytes per pixel: 60 * 30 * 4 = 7200 bytes.
  const auto picture = os::captureScreen(area, 60, 30);
  ASSERT_TRUE(picture.ok()) << picture.error;
  ASSERT_EQ(picture.value->size(), 60u * 30u * 4u);
  int other = 0;
  for (size_t i = 0; i < picture.value->size(); i += 4) {
    const auto* px = picture.value->data() + i;
    // Bytes run red, green, blue, then alpha, matching the order given to RGB.
    if (px[0] != 10 || px[1] != 200 || px[2] != 30) ++other;
    ASSERT_EQ(px[3], 255);
  }
  EXPECT_EQ(other, 0);

  // An area half beside the window: only its right half is the window's colour.
  const auto half = os::captureScreen({area.x - area.width, area.y, area.width * 2, area.height}, 2, 1);
  ASSERT_TRUE(half.ok()) << half.error;
  EXPECT_EQ((std::vector<std::uint8_t>(half.value->begin() + 4, half.value->end())),
            (std::vector<std::uint8_t>{10, 200, 30, 255}));
  EXPECT_NE((std::vector<std::uint8_t>(half.value->begin(), half.value->begin() + 3)),
            (std::vector<std::uint8_t>{10, 200, 30}));
}

TEST(Capture, ExclusionIsSwitchedOnTheWindowOrRefusedWithItsText) {
  ColourWindow window(300, 250, 100, 100, RGB(200, 10, 10));
  const auto handle = reinterpret_cast<std::uintptr_t>(window.hwnd);
  // Wine has no display affinity and refuses both; Windows 10 2004 and later take both.
  for (const auto& [excluded, affinity] : {std::pair{true, 0x11u}, std::pair{false, 0u}}) {
    // Each setting either succeeds and is checked through GetWindowDisplayAffinity, or fails with
    // a fixed message. The test accepts both.
    const Status s = os::setCaptureExcluded(handle, excluded);
    if (!s.ok) {
      EXPECT_EQ(s.error, "could not change the capture setting");
      continue;
    }
    DWORD now = 0xFFFF;
    ASSERT_TRUE(GetWindowDisplayAffinity(window.hwnd, &now));
    EXPECT_EQ(now, affinity);
  }
  // A zero handle gets its own message.
  EXPECT_EQ(os::setCaptureExcluded(0, true).error, "the window has no native handle");
}

// ------------------------------------------------------------ hot key

TEST(HotKey, OnlyTheToggleChordAndOnlyOnce) {
  // The callback is empty because only registration is being checked. The first listener holds the
  // chord for the rest of the test.
  auto listener = os::listenForChord(kToggleShortcut, [](const Shortcut&, KeyState) {});
  ASSERT_TRUE(listener.ok()) << listener.error;
  EXPECT_EQ((*listener.value)->descriptor(), -1);  // heard through the thread's message loop
  // A second registration from the same process fails like one from another program, and the
  // message names the chord.
  const auto second = os::listenForChord(kToggleShortcut, [](const Shortcut&, KeyState) {});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error, "Control+Alt+A is already registered by another program");
  // A chord other than the toggle chord is refused.
  EXPECT_FALSE(os::listenForChord(Shortcut{kControlKey | kAlt, 'B'}, [](const Shortcut&, KeyState) {}).ok());
}

// Needs someone at the keyboard: run_under_wine.sh holds the chord down on
// the Wine desktop once this test says it is ready.
TEST(HotKey, AHeldChordFiresOnce) {
  const char* signals = std::getenv("QUILLORA_WINE_SIGNALS");
  if (!signals || !*signals) GTEST_SKIP() << "no keyboard driver (run through run_under_wine.sh)";
  const fs::path dir = fs::path(std::string("Z:") + signals).make_preferred();
  std::vector<std::pair<Shortcut, KeyState>> heard;
  // Each callback is recorded in heard, which is counted once the keyboard driver has finished.
  auto listener = os::listenForChord(kToggleShortcut, [&](const Shortcut& s, KeyState k) { heard.emplace_back(s, k); });
  ASSERT_TRUE(listener.ok()) << listener.error;
  // A window of ours holds the focus, so the keys reach this desktop's input.
  ColourWindow focus(100, 100, 200, 200, RGB(0, 0, 128));
  SetForegroundWindow(focus.hwnd);
  SetFocus(focus.hwnd);
  // The ready file tells the script to start pressing, and it answers by creating the released
  // file.
  std::ofstream(dir / "ready") << "ready\n";
  // Waits at most 60 seconds, pumping throughout so hot-key messages are dispatched during the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(dir / "released") && std::chrono::steady_clock::now() < deadline)
    pump(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(dir / "released")) << "the keyboard driver never finished";
  // Extra pumping picks up messages posted just before the released file appeared.
  pump(std::chrono::milliseconds(800));
  // Two holds must each fire once despite auto-repeat, and the chord with Shift must not fire at
  // all.
  ASSERT_EQ(heard.size(), 2u) << "two holds, then the chord with Shift";
  for (const auto& [shortcut, state] : heard) {
    EXPECT_EQ(shortcut, kToggleShortcut);
    EXPECT_EQ(state, KeyState::Pressed);
  }
}
