/*
 * Tests the command helpers behind saving reports and spreadsheets, the capture-size check, the
 * area-average picture scaler and the software-graphics check. saveReport and saveNewFile turn a
 * page-given name into a base name and check the payload size before they look at the folder. They
 * then write to the first free "name (n).ext" without replacing anything, and the threaded test
 * shows this holds for concurrent writers. The scaler is checked against plainScale, a direct
 * per-box mean over a black-padded source.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include "core/commands.h"
#include "os/area_scale.h"
#include "os/os.h"
#include "test_dir.h"

using namespace quillora;
namespace fs = std::filesystem;

namespace {
// Reads the whole file in binary mode, so NUL and 0xFF bytes survive the comparison.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Gives a small non-empty payload of n bytes that fits every size limit.
std::vector<std::uint8_t> pdf(std::size_t n = 4) { return std::vector<std::uint8_t>(n, 0x25); }
}  // namespace

TEST(ReportName, BaseNameTable) {
  // Path separators, colons, quotes, control characters and non-ASCII bytes are dropped, not
  // replaced. A lowercase .pdf suffix is stripped, repeatedly, before spaces and dots are trimmed,
  // which is why "Notes.pdf " keeps its .pdf. An empty result falls back to the default report
  // name.
  const std::pair<std::string, std::string> cases[] = {
      {"Class 7B.pdf", "Class 7B"},
      {"a/b:c", "abc"},
      {"F\xC3\xADsica: 3\xC2\xBA"
       "B",
       "Fsica 3B"},
      {"Notes.PDF", "Notes.PDF"},
      {"Notes.pdf.pdf", "Notes"},
      {"Notes.pdf ", "Notes.pdf"},
      {"...", "Quillora report"},
      {"", "Quillora report"},
      {".pdf", "Quillora report"},
      {"  .hidden. ", "hidden"},
      {"../../etc/passwd", "etcpasswd"},
      {"..\\..\\Windows\\win.ini", "Windowswin.ini"},
      {"/", "Quillora report"},
      {"a\nb\tc\x01\x7f", "abc"},
      {"r\xC3\xA9sum\xC3\xA9 \"final\"", "rsum final"},
      {"x_y-z.1", "x_y-z.1"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(reportBaseName(input), expected) << "fileName " << input;
}

TEST(ReportName, Candidates) {
  // Candidate 1 has no number; from 2 on, " (n)" goes before the extension.
  EXPECT_EQ(reportCandidate("Class", 1), "Class.pdf");
  EXPECT_EQ(reportCandidate("Class", 2), "Class (2).pdf");
  EXPECT_EQ(reportCandidate("Class", 13), "Class (13).pdf");
}

TEST(SaveReport, SizeLimits) {
  TestDir dir;
  // An empty payload is refused. Exactly kMaxReportBytes (20 MiB) is written, and one byte more is
  // refused with no file left behind.
  EXPECT_EQ(saveReport("a", {}, dir.path.string()).error, "invalid report size");
  std::vector<std::uint8_t> max(kMaxReportBytes, 7);
  const auto saved = saveReport("max", max, dir.path.string());
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(fs::file_size(*saved.value), 20971520u);
  max.push_back(1);
  const auto tooBig = saveReport("big", max, dir.path.string());
  EXPECT_EQ(tooBig.error, "invalid report size");
  EXPECT_FALSE(fs::exists(dir.path / "big.pdf"));
}

TEST(SaveReport, SizeIsCheckedBeforeTheFolder) {
  // Size is validated first. An empty payload reports the size error even without a folder, and
  // only a valid size reaches the unknown-path error.
  EXPECT_EQ(saveReport("a", {}, std::nullopt).error, "invalid report size");
  EXPECT_EQ(saveReport("a", pdf(), std::nullopt).error, "unknown path");
}

TEST(SaveReport, WritesTheBytesAndReturnsTheFullPath) {
  TestDir dir;
  const std::vector<std::uint8_t> bytes{'%', 'P', 'D', 'F', 0, 255};
  const auto saved = saveReport("Class 7B.pdf", bytes, dir.path.string());
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(*saved.value, (dir.path / "Class 7B.pdf").string());
  EXPECT_EQ(readFile(*saved.value), std::string("%PDF\0\xff", 6));
}

TEST(SaveReport, NumbersFollowTakenNamesIncludingFolders) {
  TestDir dir;
  dir.touch("Quillora report.pdf", "first");
  dir.touch("Quillora report (2).pdf", "second");
  // An empty name takes the default base; with the plain name and (2) already taken, the save
  // lands on (3).
  const auto third = saveReport("", pdf(), dir.path.string());
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third.value, (dir.path / "Quillora report (3).pdf").string());
  EXPECT_EQ(readFile(dir.path / "Quillora report.pdf"), "first");  // never replaced

  // A directory with the candidate's name counts as taken too.
  fs::create_directory(dir.path / "Lab.pdf");
  const auto lab = saveReport("Lab", pdf(), dir.path.string());
  ASSERT_TRUE(lab.ok());
  EXPECT_EQ(*lab.value, (dir.path / "Lab (2).pdf").string());

  fs::create_symlink(dir.path / "missing-target", dir.path / "Link.pdf");  // a dangling link is taken too
  EXPECT_EQ(*saveReport("Link", pdf(), dir.path.string()).value, (dir.path / "Link (2).pdf").string());
  // The dangling link is not followed, so its missing target is never created.
  EXPECT_FALSE(fs::exists(dir.path / "missing-target"));
}

TEST(SaveReport, HostileNamesStayInTheFolder) {
  TestDir dir;
  const fs::path downloads = dir.path / "Downloads";
  fs::create_directory(downloads);
  // Every hostile name, including one with an embedded NUL, must still save directly inside
  // downloads.
  for (const std::string& name :
       std::vector<std::string>{"../escape", "../../escape.pdf", "/etc/passwd", "..", "sub/dir/x", "\\..\\x",
                                std::string("nul\0byte", 8), "CON", "a:b|c*d?e<f>g"}) {
    const auto saved = saveReport(name, pdf(), downloads.string());
    ASSERT_TRUE(saved.ok()) << name << ": " << saved.error;
    EXPECT_EQ(fs::path(*saved.value).parent_path(), downloads) << name;
  }
  std::size_t outside = 0;
  // Nothing may appear anywhere under the test folder except directly in downloads.
  for (const auto& e : fs::recursive_directory_iterator(dir.path))
    if (e.path().parent_path() != downloads && e.path() != downloads) ++outside;
  EXPECT_EQ(outside, 0u);
}

TEST(SaveReport, AVeryLongNameFailsWithTheSystemText) {
  TestDir dir;
  // A 300-character name is refused by the file system. The error is the system's own message, and
  // no partial file remains.
  const auto saved = saveReport(std::string(300, 'a'), pdf(), dir.path.string());
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(saved.error, "File name too long");
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(SaveReport, AnUnwritableFolderFailsWithTheSystemText) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TestDir dir;
  // The owner keeps read and execute but loses write; full rights are given back at the end.
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(saveReport("x", pdf(), dir.path.string()).error, "Permission denied");
  fs::permissions(dir.path, fs::perms::owner_all);
}

TEST(SaveReport, MissingFolderFailsWithTheSystemText) {
  TestDir dir;
  EXPECT_EQ(saveReport("x", pdf(), (dir.path / "nope").string()).error, "No such file or directory");
}

TEST(SaveReport, SimultaneousSavesNeverShareAFile) {
  TestDir dir;
  // Sixteen threads save under one name at once. Each must get a distinct path holding its own
  // 1000 bytes, so no name is claimed twice and no write is lost.
  constexpr int kWriters = 16;
  std::vector<std::string> paths(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i)
    threads.emplace_back([&, i] {
      paths[i] = *saveReport("Same", std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(i)), dir.path.string())
                      .value;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), std::size_t{kWriters});
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(readFile(paths[i]), std::string(1000, static_cast<char>(i)));
}

TEST(CaptureSize, Limits) {
  // Width and height must each lie in 1..400; zero, a negative value or 401 in either is refused.
  for (auto [w, h] : {std::pair{0, 10}, {401, 10}, {-1, 10}, {10, 0}, {10, 401}, {10, -400}})
    EXPECT_EQ(checkCaptureSize(w, h).error, "invalid capture size") << w << "x" << h;
  for (auto [w, h] : {std::pair{1, 1}, {400, 400}, {32, 400}}) EXPECT_TRUE(checkCaptureSize(w, h).ok);
}

// ---------------------------------------------------------------- picture scaling

namespace {
// The plain form of the area average: the whole source rectangle with its
// off-screen part black, each target pixel the mean of its box.
std::vector<uint8_t> plainScale(const std::vector<uint8_t>& onScreen, int offX, int offY, int onW, int onH, int sw,
                                int sh, int dw, int dh) {
  // Builds the full sw by sh BGRX source, black (zero) outside the on-screen rectangle placed at
  // offX, offY.
  std::vector<uint8_t> full(static_cast<size_t>(sw) * sh * 4, 0);
  for (int y = 0; y < onH; ++y)
    for (int x = 0; x < onW; ++x)
      for (int k = 0; k < 4; ++k)
        full[((static_cast<size_t>(y + offY) * sw) + x + offX) * 4 + k] =
            onScreen[(static_cast<size_t>(y) * onW + x) * 4 + k];
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 4, 0);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      // Target row y covers source rows from y*sh/dh up to (y+1)*sh/dh, always at least one row.
      // For example, sh=5, dh=11, y=3 gives y0=15/11=1 and y1=max(2, 20/11=1)=2, so only row 1 is
      // used.
      const int y0 = y * sh / dh, y1 = std::max(y0 + 1, (y + 1) * sh / dh);
      const int x0 = x * sw / dw, x1 = std::max(x0 + 1, (x + 1) * sw / dw);
      unsigned long sum[3] = {0, 0, 0}, n = 0;
      for (int yy = y0; yy < y1 && yy < sh; ++yy)
        for (int xx = x0; xx < x1 && xx < sw; ++xx, ++n)
          for (int k = 0; k < 3; ++k) sum[k] += full[(static_cast<size_t>(yy) * sw + xx) * 4 + k];
      uint8_t* o = &out[(static_cast<size_t>(y) * dw + x) * 4];
      o[0] = static_cast<uint8_t>(sum[2] / n);  // BGRX in, RGBA out
      o[1] = static_cast<uint8_t>(sum[1] / n);
      o[2] = static_cast<uint8_t>(sum[0] / n);
      // Output pixels are always fully opaque.
      o[3] = 255;
    }
  return out;
}
}  // namespace

TEST(CaptureScaling, AveragesEachBoxAndSwapsToRgba) {
  // Two by two BGRX pixels into one: the mean of each channel, red first.
  const std::vector<uint8_t> src{10, 20, 30, 0, 30, 40, 50, 0, 50, 60, 70, 0, 70, 80, 90, 0};
  std::vector<uint8_t> out(4);
  // The arguments are: source, row stride of 8 bytes, offset 0,0, on-screen 2x2, whole source 2x2,
  // and a 1x1 target.
  os::scaleArea(src.data(), 8, 0, 0, 2, 2, 2, 2, out, 1, 1);
  // Red is (30+50+70+90)/4=60, green (20+40+60+80)/4=50, and blue (10+30+50+70)/4=40.
  EXPECT_EQ(out, (std::vector<uint8_t>{60, 50, 40, 255}));
  // The left half of the window lies off the screen: it counts as black.
  const std::vector<uint8_t> white(4 * 4 * 4, 255);
  std::vector<uint8_t> halves(2 * 4);
  // A 4x4 white area at x offset 4 inside an 8x4 source is shrunk to 2x1. The left box is all
  // black and the right box all white.
  os::scaleArea(white.data(), 16, 4, 0, 4, 4, 8, 4, halves, 2, 1);
  EXPECT_EQ(halves, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
}

TEST(CaptureScaling, MatchesThePlainAverageForShrinkingGrowingAndClippedSources) {
  struct Case {
    int offX, offY, onW, onH, sw, sh, dw, dh;
  };
  // The cases cover shrinking, growing, a window clipped on the left or the top, a single output
  // pixel, and a source one pixel wider than the target.
  const Case cases[] = {{0, 0, 97, 61, 97, 61, 40, 40},      {0, 0, 1920, 1080, 1920, 1080, 400, 400},
                        {0, 0, 3, 5, 3, 5, 7, 11},           {13, 0, 50, 30, 63, 30, 20, 9},
                        {0, 7, 40, 20, 40, 35, 400, 3},      {5, 9, 10, 10, 30, 40, 1, 1},
                        {0, 0, 401, 399, 401, 399, 400, 400}};
  uint32_t seed = 7;
  for (const Case& c : cases) {
    std::vector<uint8_t> src(static_cast<size_t>(c.onW) * c.onH * 4);
    // A linear congruential generator seeded with 7 fills the source with repeatable bytes, taking
    // the top byte of each step.
    for (auto& b : src) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::vector<uint8_t> out(static_cast<size_t>(c.dw) * c.dh * 4, 0);
    // The stride is onW*4, so the source rows are packed with no gaps.
    os::scaleArea(src.data(), static_cast<size_t>(c.onW) * 4, c.offX, c.offY, c.onW, c.onH, c.sw, c.sh, out, c.dw,
                  c.dh);
    EXPECT_EQ(out, plainScale(src, c.offX, c.offY, c.onW, c.onH, c.sw, c.sh, c.dw, c.dh))
        << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

TEST(OsLayer, SoftwareGraphicsWhenTheUserAsksForIt) {
  const char* before = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  const std::string saved = before ? before : "";
  // A request value of 1 forces software graphics whatever the machine has.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  EXPECT_TRUE(os::withoutGraphicsDevice());
  setenv("LIBGL_ALWAYS_SOFTWARE", "0", 1);
  // "0" is not a request: the answer is the machine's own again.
  if (!fs::exists("/dev/dri") && !fs::exists("/dev/nvidiactl")) EXPECT_TRUE(os::withoutGraphicsDevice());
  // A render node means a usable device, so with the request turned off the answer must be false.
  if (fs::exists("/dev/dri/renderD128")) EXPECT_FALSE(os::withoutGraphicsDevice());
  // Restores or removes the variable so that later tests see the environment they started with.
  if (before) setenv("LIBGL_ALWAYS_SOFTWARE", saved.c_str(), 1);
  else unsetenv("LIBGL_ALWAYS_SOFTWARE");
}

TEST(SaveSpreadsheet, SameNameRuleAndSafeguardsWithItsOwnExtension) {
  TestDir dir;
  const std::vector<std::uint8_t> csv{0xEF, 0xBB, 0xBF, 'a', ',', 'b', '\r', '\n'};
  // Spreadsheets follow the same base-name rules but strip .csv instead, so .pdf is now kept as
  // ordinary text.
  const std::pair<std::string, std::string> names[] = {
      {"Quillora spreadsheet 2026-12-14 09.00 ABC-234.csv", "Quillora spreadsheet 2026-12-14 09.00 ABC-234"},
      {"Class.csv.csv", "Class"},
      {"Class.pdf", "Class.pdf"},
      {"../../x.csv", "x"},
      {"", "Quillora spreadsheet"},
  };
  for (const auto& [input, expected] : names) EXPECT_EQ(savedBaseName(kSpreadsheetFile, input), expected) << input;

  dir.touch("Class.csv", "kept");
  // The existing Class.csv is kept, and the save goes to Class (2).csv.
  const auto saved = saveNewFile(kSpreadsheetFile, "Class", csv, dir.path.string());
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(*saved.value, (dir.path / "Class (2).csv").string());
  EXPECT_EQ(readFile(*saved.value), std::string(csv.begin(), csv.end()));
  EXPECT_EQ(readFile(dir.path / "Class.csv"), "kept");
  // The size error names the spreadsheet, and size is again checked before the missing folder.
  EXPECT_EQ(saveNewFile(kSpreadsheetFile, "Class", {}, dir.path.string()).error, "invalid spreadsheet size");
  EXPECT_EQ(saveNewFile(kSpreadsheetFile, "Class", csv, std::nullopt).error, "unknown path");
}
