/*
 * Exercises shortcut upkeep on real temporary folders. isStaleShortcutName judges a file name
 * alone against the current name. tidyShortcuts renames one stale shortcut to the current name and
 * deletes the others. shortcutFolders derives the folders to tidy from HOME, the XDG settings and
 * APPDATA. Tests that touch the environment save and restore each variable through EnvVar, so the
 * process environment is left as it was found.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/shortcut_upkeep.h"
#include "test_dir.h"

using namespace quillora;
namespace fs = std::filesystem;

namespace {
// The name tidyShortcuts should leave: the name passed to it plus .lnk.
const std::string kCurrent = "Quillora 1.6.4.lnk";

// Lists direct entries only, files and folders alike. Collecting them in a set makes the
// comparison independent of listing order.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Sets a variable, or removes it when the value is null, for the life of the object. The
// destructor restores the earlier value or its absence, so an EnvVar inside a block gives that
// block its own setting.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }
  ~EnvVar() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};
}  // namespace

TEST(StaleShortcut, NameTable) {
  // A stale name is "Quillora " followed by "Prototypes" or by a dotted ASCII version of at least
  // two parts other than the current one, then ".lnk". Other case, doubled spaces or dots,
  // suffixes, single-part versions and non-ASCII digits all make a name not stale.
  const std::pair<std::string, bool> cases[] = {
      {"Quillora Prototypes.lnk", true},  {"Quillora 1.6.lnk", true},         {"Quillora 1.6.3.lnk", true},
      {"Quillora 10.0.0.1.lnk", true},    {"Quillora 1.5.lnk", true},         {"Quillora 1.6.4.lnk", false},
      {"Quillora 2.lnk", false},          {"Quillora 1..4.lnk", false},       {"Quillora 1.6.4 (2).lnk", false},
      {"Quillora 1.6.4-beta.lnk", false}, {"quillora 1.6.3.lnk", false},      {"Quillora 1.6.3.LNK", false},
      {"QUILLORA PROTOTYPES.lnk", false}, {"Quillora .1.6.lnk", false},       {"Quillora 1.6..lnk", false},
      {"Quillora  1.6.lnk", false},       {"Quillora 1.6.lnk.lnk", false},    {"Quillora Prototypes.lnk.bak", false},
      {"Quillora .lnk", false},           {"Quillora 1.\xD9\xA3.lnk", false}, {"Other 1.6.lnk", false},
  };
  for (const auto& [name, stale] : cases) EXPECT_EQ(isStaleShortcutName(name, kCurrent), stale) << name;
}

TEST(ShortcutUpkeep, RenamesTheOnlyOldShortcut) {
  TestDir desktop;
  desktop.touch("Quillora Prototypes.lnk", "target");
  // With one stale shortcut and no current one, the stale file is renamed, leaving exactly the
  // current name.
  tidyShortcuts("Quillora 1.6.4", {desktop.path});
  EXPECT_EQ(names(desktop.path), std::set<std::string>{kCurrent});
}

TEST(ShortcutUpkeep, DeletesOldShortcutsBesideTheCurrentOne) {
  TestDir menu;
  menu.touch("Quillora 1.6.3.lnk", "old");
  menu.touch(kCurrent, "current");
  // Neither a single-part version nor a copy-numbered current name counts as stale, so both
  // survive along with the unrelated text file.
  menu.touch("Quillora 2.lnk");
  menu.touch("Quillora 1.6.4 (2).lnk");
  menu.touch("notes.txt");
  tidyShortcuts("Quillora 1.6.4", {menu.path});
  EXPECT_EQ(names(menu.path),
            (std::set<std::string>{kCurrent, "Quillora 2.lnk", "Quillora 1.6.4 (2).lnk", "notes.txt"}));
}

TEST(ShortcutUpkeep, FirstStaleTakesTheNameTheRestGo) {
  TestDir menu;
  menu.touch("Quillora Prototypes.lnk", "A");
  menu.touch("Quillora 1.5.lnk", "B");
  // Two stale names and no current one: one takes the current name and the other is deleted,
  // leaving a single shortcut.
  tidyShortcuts("Quillora 1.6.4", {menu.path});
  EXPECT_EQ(names(menu.path), std::set<std::string>{kCurrent});
}

TEST(ShortcutUpkeep, SubfoldersAndUnlistableFoldersAreLeftAlone) {
  TestDir menu;
  fs::create_directory(menu.path / "Tools");
  menu.touch("Tools/Quillora 1.6.3.lnk");
  fs::create_directory(menu.path / "Quillora 1.6.2.lnk");  // a folder, not a shortcut
  // The folder listed first does not exist, and that must not stop the folder after it from being
  // tidied. Only direct files count, so the nested shortcut and the directory with a shortcut's
  // name both stay.
  tidyShortcuts("Quillora 1.6.4", {menu.path / "missing", menu.path});
  EXPECT_EQ(names(menu.path), (std::set<std::string>{"Tools", "Quillora 1.6.2.lnk"}));
  EXPECT_TRUE(fs::exists(menu.path / "Tools" / "Quillora 1.6.3.lnk"));
}

TEST(ShortcutUpkeep, FoldersFromDesktopAndAppData) {
  TestDir home;
  // HOME points at the test folder, and both XDG variables are removed, so the desktop falls back
  // to its default under HOME.
  EnvVar h("HOME", home.path.c_str());
  EnvVar d("XDG_DESKTOP_DIR", nullptr);
  EnvVar c("XDG_CONFIG_HOME", nullptr);
  {
    EnvVar a("APPDATA", nullptr);
    const auto folders = shortcutFolders();
    // Without APPDATA, only the desktop is returned.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], home.path / "Desktop");
  }
  {
    EnvVar a("APPDATA", (home.path / "Roaming").c_str());
    const auto folders = shortcutFolders();
    ASSERT_EQ(folders.size(), 2u);
    // With APPDATA set, the programs folder under it follows the desktop.
    EXPECT_EQ(folders[1], home.path / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs");
  }
  // The user's own Desktop name from user-dirs.dirs.
  fs::create_directories(home.path / ".config");
  // With XDG_CONFIG_HOME unset, the file under HOME/.config is read. The comment line is skipped,
  // and $HOME in the desktop entry is expanded.
  std::ofstream(home.path / ".config" / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  // Declared after the outer EnvVars, so it is destroyed first and APPDATA is restored before HOME
  // and the XDG variables.
  EnvVar a("APPDATA", nullptr);
  EXPECT_EQ(shortcutFolders().at(0), home.path / "Schreibtisch");
}

TEST(ShortcutUpkeep, WholeRunWithAppDataSetAndUnset) {
  TestDir home;
  EnvVar h("HOME", home.path.c_str());
  EnvVar d("XDG_DESKTOP_DIR", nullptr);
  EnvVar c("XDG_CONFIG_HOME", nullptr);
  const fs::path desktop = home.path / "Desktop";
  const fs::path programs = home.path / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs";
  fs::create_directories(desktop);
  fs::create_directories(programs);
  std::ofstream(desktop / "Quillora 1.6.3.lnk") << "d";
  std::ofstream(programs / "Quillora 1.6.3.lnk") << "p";
  {
    EnvVar a("APPDATA", nullptr);
    // Without APPDATA only the desktop is tidied, so the programs folder keeps its stale shortcut.
    tidyShortcuts("Quillora 1.6.4");
    EXPECT_EQ(names(desktop), std::set<std::string>{kCurrent});
    EXPECT_EQ(names(programs), std::set<std::string>{"Quillora 1.6.3.lnk"});
  }
  // Once APPDATA is set, a second run also reaches the programs folder.
  EnvVar a("APPDATA", (home.path / "Roaming").c_str());
  tidyShortcuts("Quillora 1.6.4");
  EXPECT_EQ(names(programs), std::set<std::string>{kCurrent});
}

TEST(ShortcutUpkeep, ANameThatIsNotUtf8IsPassedOverAndTheRestOfTheFolderTidied) {
  TestDir desktop;
  // The byte that is not UTF-8 keeps the name from matching, so that file is skipped while the two
  // valid stale names are handled, one renamed and one deleted.
  const std::string latin1 = "Quillora 1.6.3\xe9.lnk";  // not UTF-8: read with a replacement character
  desktop.touch(latin1, "odd");
  desktop.touch("Quillora 1.6.lnk", "stale");
  desktop.touch("Quillora 1.5.lnk", "older");
  tidyShortcuts("Quillora 1.6.4", {desktop.path});
  EXPECT_EQ(names(desktop.path), (std::set<std::string>{latin1, kCurrent}));
}
