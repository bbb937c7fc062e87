#include "smtp.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace qb;

TEST(Smtp, Urls) {
  auto a = parse_smtp_url("smtp://mailer%40school.org:p%3Ass%2Fw@mail.school.org:587");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->implicit_tls);
  EXPECT_EQ(a->host, "mail.school.org");
  EXPECT_EQ(a->port, 587);
  EXPECT_EQ(a->user, "mailer@school.org");
  EXPECT_EQ(a->password, "p:ss/w");
  auto b = parse_smtp_url("SMTPS://relay.example.org/");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->implicit_tls);
  EXPECT_EQ(b->port, 465);
  EXPECT_EQ(b->user, "");
  auto c = parse_smtp_url("smtp://[::1]:2525");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->host, "::1");
  EXPECT_EQ(c->port, 2525);
  EXPECT_EQ(parse_smtp_url("smtp://localhost")->port, 25);
  for (const char* bad : {"", "http://host", "smtp://", "smtp://host:0", "smtp://host:70000", "smtp://host:x",
                          "smtp://host:", "smtp://host/path", "smtp://host?x=1", "smtp://@host", "smtp://ho st",
                          "smtp://[::1", "smtp://a\r\nb"})
    EXPECT_FALSE(parse_smtp_url(bad)) << bad;
}

TEST(Smtp, SettingsFromEnvironment) {
  static std::map<std::string, std::string> env;
  auto get = [](const char* n) -> const char* {
    auto it = env.find(n);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  SmtpSettings s;
  env = {};
  EXPECT_EQ(smtp_settings(s, get), SmtpSetup::none);
  env = {{"QUILLORA_SMTP_URL", "smtp://u@h.org:587"}, {"QUILLORA_SMTP_PASSWORD", "from-env"}};
  ASSERT_EQ(smtp_settings(s, get), SmtpSetup::ok);
  EXPECT_EQ(s.user, "u");
  EXPECT_EQ(s.password, "from-env");
  env = {{"QUILLORA_SMTP_HOST", "h.org"}, {"QUILLORA_SMTP_PORT", "2525"}, {"QUILLORA_SMTP_USER", "u"}};
  ASSERT_EQ(smtp_settings(s, get), SmtpSetup::ok);
  EXPECT_EQ(s.host, "h.org");
  EXPECT_EQ(s.port, 2525);
  env = {{"QUILLORA_SMTP_URL", "mailto:x@y.org"}};
  EXPECT_EQ(smtp_settings(s, get), SmtpSetup::invalid);
  // A password with nobody to log in as is a mistake, not an anonymous relay.
  env = {{"QUILLORA_SMTP_URL", "smtp://h.org"}, {"QUILLORA_SMTP_PASSWORD", "x"}};
  EXPECT_EQ(smtp_settings(s, get), SmtpSetup::invalid);
}

TEST(Smtp, EnvelopeAddress) {
  EXPECT_EQ(envelope_address("Quillora <reports@school.org>"), "reports@school.org");
  EXPECT_EQ(envelope_address(" reports@school.org "), "reports@school.org");
  EXPECT_FALSE(envelope_address("Quillora <reports@school.org"));
  EXPECT_FALSE(envelope_address("Quillora <reports@school.org> x"));
  EXPECT_FALSE(envelope_address("<a@b.org>\r\nRCPT TO:<c@d.org>"));
  EXPECT_FALSE(envelope_address("nobody"));
}

TEST(Smtp, LineEnds) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Leading dots are left alone: the transfer doubles them on the wire.
  for (const Case& c : std::initializer_list<Case>{{"a\r\nb\r\n", "a\r\nb\r\n"},
                                                   {"a\nb", "a\r\nb\r\n"},
                                                   {".\r\n", ".\r\n"},
                                                   {"x\n.hidden\r\n", "x\r\n.hidden\r\n"},
                                                   {"lone\rcr", "lone\r\ncr\r\n"},
                                                   {"", ""}})
    EXPECT_EQ(smtp_line_ends(c.in), c.out) << c.in;
}

TEST(Smtp, EhloLines) {
  struct Case {
    const char* line;
    bool last, auth;
  };
  // Extension keywords ignore case, like every SMTP keyword.
  for (const Case& c : std::initializer_list<Case>{{"250-AUTH PLAIN LOGIN\r\n", false, true},
                                                   {"250 AUTH=PLAIN\r\n", true, true},
                                                   {"250-auth plain\r\n", false, true},
                                                   {"250-Auth PLAIN\r\n", false, true},
                                                   {"250 aUtH=LOGIN\r\n", true, true},
                                                   {"250-AUTHX PLAIN\r\n", false, false},
                                                   {"250-STARTTLS\r\n", false, false},
                                                   {"250 SIZE 1000\r\n", true, false}}) {
    auto line = read_ehlo_line(c.line);
    ASSERT_TRUE(line) << c.line;
    EXPECT_EQ(line->last, c.last) << c.line;
    EXPECT_EQ(line->offers_auth, c.auth) << c.line;
  }
  EXPECT_FALSE(read_ehlo_line("250"));
}
