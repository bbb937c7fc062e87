/*
 * Tests locating the shared files of an installed server from its executable path, and the format
 * check on publishable keys.
 */
#include "install_paths.hpp"

#include <gtest/gtest.h>

using namespace qb;

// Only an executable at <prefix>/libexec/quillora/quillora-backend maps to
// <prefix>/share/quillora. A build tree, another libexec folder, lib instead of libexec, or a bare
// name give no root.
TEST(InstallPaths, FindsTheSharedFilesOfAnInstalledServer) {
  struct Case {
    const char* executable;
    const char* root;  // nullptr: not an installed layout
  } cases[] = {
      {"/usr/libexec/quillora/quillora-backend", "/usr/share/quillora"},
      {"/opt/q/libexec/quillora/quillora-backend", "/opt/q/share/quillora"},
      {"/work/repo/build/backend/server/quillora-backend", nullptr},
      {"/usr/lib/quillora/quillora-backend", nullptr},
      {"/usr/libexec/other/quillora-backend", nullptr},
      {"quillora-backend", nullptr},
  };
  for (const auto& c : cases) {
    auto root = installed_root(c.executable);
    if (c.root) {
      ASSERT_TRUE(root) << c.executable;
      EXPECT_EQ(root->string(), c.root);
    } else {
      EXPECT_FALSE(root) << c.executable;
    }
  }
}

// A key is "sb_publishable_" followed by exactly 31 letters or digits, so 30 or 32 characters,
// another prefix, a trailing space or quote, and the empty string are all refused.
TEST(InstallPaths, AcceptsOnlyWellFormedPublishableKeys) {
  EXPECT_TRUE(valid_publishable_key("sb_publishable_" + std::string(31, 'a')));
  EXPECT_TRUE(valid_publishable_key("sb_publishable_0123456789abcdefghijABCDEFGHIJ0"));
  for (const std::string& bad :
       {std::string("sb_publishable_") + std::string(30, 'a'), std::string("sb_publishable_") + std::string(32, 'a'),
        std::string("sb_secret_") + std::string(36, 'a'), std::string("sb_publishable_") + std::string(30, 'a') + " ",
        std::string("sb_publishable_") + std::string(30, 'a') + "'", std::string()})
    EXPECT_FALSE(valid_publishable_key(bad)) << bad;
}
