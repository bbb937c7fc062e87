#include "room.hpp"

#include <gtest/gtest.h>

using namespace qb;

TEST(Room, ChoosesTheStudentAddress) {
  const std::optional<std::string> none, wifi = "192.168.4.23";
  struct Case {
    std::string listen, pinned;
    std::optional<std::string> route;
    std::string url;
    std::size_t notes;
  } cases[] = {
      {"127.0.0.1", "", wifi, "http://127.0.0.1:54321", 0},
      {"0.0.0.0", "", wifi, "http://192.168.4.23:54321", 0},
      {"0.0.0.0", "", none, "http://127.0.0.1:54321", 1},
      {"::", "", wifi, "http://192.168.4.23:54321", 0},
      {"10.1.2.3", "", wifi, "http://10.1.2.3:54321", 0},
      {"0.0.0.0", "http://10.213.0.1:54321", wifi, "http://10.213.0.1:54321", 0},
      {"0.0.0.0", "http://10.213.0.1:54321/", none, "http://10.213.0.1:54321", 0},
      {"0.0.0.0", "https://class.school.example", none, "https://class.school.example", 0},
      {"0.0.0.0", "http://10.213.0.1:54321/evil", wifi, "http://192.168.4.23:54321", 1},
      {"0.0.0.0", "10.213.0.1:54321", none, "http://127.0.0.1:54321", 2},
  };
  for (const auto& c : cases) {
    auto got = choose_student_address(c.listen, 54321, c.pinned, c.route);
    EXPECT_EQ(got.url, c.url) << c.listen << " " << c.pinned;
    EXPECT_EQ(got.notes.size(), c.notes) << c.listen << " " << c.pinned;
  }
}

TEST(Room, ExplainsAMissingAddressInOneLine) {
  auto got = choose_student_address("0.0.0.0", 54321, "", std::nullopt);
  ASSERT_EQ(got.notes.size(), 1u);
  EXPECT_EQ(got.notes[0].find('\n'), std::string::npos);
  EXPECT_NE(got.notes[0].find("http://127.0.0.1:54321"), std::string::npos);
  EXPECT_NE(got.notes[0].find("QUILLORA_STUDENT_URL"), std::string::npos);
}

TEST(Room, AcceptsOnlyPlainOrigins) {
  for (std::string good :
       {"http://10.0.0.5:54321", "https://school.example", "http://[fe80::1]:8080", "http://a-b.lan/"})
    EXPECT_TRUE(is_plain_origin(good)) << good;
  for (std::string bad :
       {"", "10.0.0.5:54321", "ftp://x", "http://", "http://x:0", "http://x:70000", "http://x/join", "http://x?y",
        "http://user@x", "http://x y", "http://x:54321#a", "javascript:alert(1)", "http://[zz]:1"})
    EXPECT_FALSE(is_plain_origin(bad)) << bad;
}

TEST(Room, TellsLoopbackAndWildcardHosts) {
  for (std::string h : {"127.0.0.1", "127.1.2.3", "localhost", "::1"}) EXPECT_TRUE(is_loopback_host(h)) << h;
  for (std::string h : {"0.0.0.0", "10.0.0.1", "::", "128.0.0.1"}) EXPECT_FALSE(is_loopback_host(h)) << h;
  for (std::string h : {"0.0.0.0", "::", ""}) EXPECT_TRUE(is_wildcard_host(h)) << h;
  EXPECT_FALSE(is_wildcard_host("10.0.0.1"));
}
