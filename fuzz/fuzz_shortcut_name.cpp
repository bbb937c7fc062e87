// Shortcut upkeep: a name is stale only when it is the old product name or
// "Quillora <version>.lnk" of another version, and tidying a folder moves
// or removes such names only, never the current one or anything else.
#include "check.hpp"
#include "core/shortcut_upkeep.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kCurrent = "Quillora 1.6.4.lnk";

bool stale_by_rule(const std::string& name) {
  static const std::regex versioned(R"(Quillora [0-9]+(\.[0-9]+)+\.lnk)");
  return name != kCurrent && (name == "Quillora Prototypes.lnk" || std::regex_match(name, versioned));
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  bool with_current = in.ConsumeBool();
  std::set<std::string> names;
  while (in.remaining_bytes() > 0 && names.size() < 4) names.insert(in.ConsumeRandomLengthString(40));

  for (const std::string& name : names)
    FUZZ_CHECK(quillora::isStaleShortcutName(name, kCurrent) == stale_by_rule(name));
  FUZZ_CHECK(!quillora::isStaleShortcutName(kCurrent, kCurrent));

  // The same names as files in a folder of their own.
  static const fs::path dir = fs::temp_directory_path() / ("quillora-fuzz-shortcuts-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::set<std::string> made;
  for (const std::string& name : names) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
      continue;
    std::ofstream(dir / name) << name;
    made.insert(name);
  }
  if (with_current) {
    std::ofstream(dir / kCurrent) << "current";
    made.insert(kCurrent);
  }
  quillora::tidyShortcuts("Quillora 1.6.4", {dir});
  std::set<std::string> expected;
  bool any_stale = false;
  for (const std::string& name : made) {
    if (stale_by_rule(name)) any_stale = true;
    else expected.insert(name);
  }
  if (any_stale) expected.insert(kCurrent);
  FUZZ_CHECK(names_in(dir) == expected);
  // The current shortcut, when it was there, is the one kept.
  if (with_current) {
    std::ifstream kept(dir / kCurrent);
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    FUZZ_CHECK(text == "current");
  }
  fs::remove_all(dir);
  return 0;
}
