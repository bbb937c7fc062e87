/*
 * Tests turning request paths into safe relative file paths, routing page URLs to the student or
 * teacher site, and media types by extension.
 */
#include "paths.hpp"

#include <gtest/gtest.h>

using namespace qb;

// "." and empty segments and a trailing slash are dropped, and percent escapes are decoded once.
TEST(Paths, KeepsOrdinaryPaths) {
  EXPECT_EQ(*safe_relative_path("assets/index-1.js"), "assets/index-1.js");
  EXPECT_EQ(*safe_relative_path("./a//b/"), "a/b");
  EXPECT_EQ(*safe_relative_path(""), "");
  EXPECT_EQ(*safe_relative_path("fonts/Inter%20Var.woff2"), "fonts/Inter Var.woff2");
}

TEST(Paths, RefusesEveryWayOut) {
  // Refused inputs include any ".." segment, literal or percent-encoded, a double-encoded one,
  // backslashes, an encoded NUL, a bad escape, and "....".
  for (std::string bad : {"../secrets.json", "a/../../x", "..", "%2e%2e/x", "%2E%2E%2Fetc", "a/%2e%2e/%2e%2e/b",
                          "%252e%252e/x", "a\\..\\b", "a%5c..%5cb", "x%00.js", "%zz", "...."})
    EXPECT_FALSE(safe_relative_path(bad)) << bad;
}

// The student pages /, /join, /about, /s/<one segment> and /r/<one segment> give an empty relative
// path, and /assets/ keeps its rest. A leading /app goes to the teacher site with the remainder.
// Prefixes match case-insensitively, and an empty or nested /s/ code or an unknown page gives
// none.
TEST(Paths, RoutesStudentAndTeacherPagesCaseInsensitively) {
  struct Case {
    std::string path;
    StaticSite site;
    std::string relative;
  } cases[] = {
      {"/", StaticSite::student, ""},         {"/join", StaticSite::student, ""},
      {"/JOIN", StaticSite::student, ""},     {"/s/ABCDEF", StaticSite::student, ""},
      {"/S/abcdef", StaticSite::student, ""}, {"/r/0123456789abcdef0123456789abcdef", StaticSite::student, ""},
      {"/R/0123", StaticSite::student, ""},   {"/assets/x.js", StaticSite::student, "assets/x.js"},
      {"/app/", StaticSite::teacher, ""},     {"/APP/assets/y.css", StaticSite::teacher, "assets/y.css"},
      {"/app", StaticSite::teacher, ""},      {"/s/", StaticSite::none, ""},
      {"/s/a/b", StaticSite::none, ""},       {"/unknown/page", StaticSite::none, ""},
      {"/about", StaticSite::student, ""},    {"/About/", StaticSite::student, ""},
      {"/about/more", StaticSite::none, ""},
  };
  for (auto& c : cases) {
    auto r = route_static(c.path);
    EXPECT_EQ(r.site, c.site) << c.path;
    EXPECT_EQ(r.relative, c.relative) << c.path;
  }
}

TEST(Paths, MediaTypes) {
  // The extension is matched case-insensitively, text types carry a UTF-8 charset, and anything
  // unknown or without an extension is application/octet-stream.
  EXPECT_EQ(media_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(media_type_for("a.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(media_type_for("f.woff2"), "font/woff2");
  EXPECT_EQ(media_type_for("noext"), "application/octet-stream");
}
