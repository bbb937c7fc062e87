/*
 * Tests the mail helpers: address validation, recipient list parsing, quoted-printable body
 * encoding, header sanitising and assembly of a full message with CRLF line ends.
 */
#include "mail.hpp"

#include <gtest/gtest.h>

using namespace qb;

// Refused forms include a missing part, a one-letter or non-letter top-level label, dots at the
// edge or doubled in the local part, hyphens at a label edge, spaces, CRLF, a doubled @ and a
// quoted local part.
TEST(Mail, AddressValidation) {
  for (std::string ok : {"a@b.co", "first.last+tag@school.example.org", "x_y-z@sub-domain.edu"})
    EXPECT_TRUE(is_valid_email(ok)) << ok;
  for (std::string bad :
       {"", "plain", "@b.co", "a@", "a@b", "a@b.c", "a..b@c.org", ".a@c.org", "a.@c.org", "a b@c.org", "a@-b.org",
        "a@b-.org", "a@b..org", "a@b.org\r\nBcc: x@y.org", "a@@b.org", "a@b.o2", "\"q\"@b.org"})
    EXPECT_FALSE(is_valid_email(bad)) << bad;
}

// Entries are comma-separated and trimmed, and at most three are allowed. One empty or invalid
// entry makes the whole list invalid.
TEST(Mail, RecipientLists) {
  auto one = parse_recipients(" teacher@school.org ");
  EXPECT_EQ(one.error, RecipientError::none);
  EXPECT_EQ(one.addresses, std::vector<std::string>{"teacher@school.org"});
  auto three = parse_recipients("a@x.org, b@x.org,c@x.org");
  EXPECT_EQ(three.addresses.size(), 3u);
  EXPECT_EQ(parse_recipients("a@x.org,b@x.org,c@x.org,d@x.org").error, RecipientError::too_many_recipients);
  EXPECT_EQ(parse_recipients("").error, RecipientError::invalid_email);
  EXPECT_EQ(parse_recipients("a@x.org,,b@x.org").error, RecipientError::invalid_email);
  EXPECT_EQ(parse_recipients("a@x.org,nope").error, RecipientError::invalid_email);
}

// '=' and every non-ASCII byte become uppercase hex escapes. A space before a line feed becomes
// =20, and the line feed becomes CRLF. The loop checks that long lines are broken so that none
// exceeds 76 characters.
TEST(Mail, QuotedPrintable) {
  EXPECT_EQ(quoted_printable("plain text"), "plain text");
  EXPECT_EQ(quoted_printable("a=b"), "a=3Db");
  EXPECT_EQ(quoted_printable("caf\xc3\xa9"), "caf=C3=A9");
  EXPECT_EQ(quoted_printable("end \nnext"), "end=20\r\nnext");
  std::string long_line(200, 'x');
  auto qp = quoted_printable(long_line);
  std::size_t start = 0;
  while (start < qp.size()) {
    auto end = qp.find("\r\n", start);
    if (end == std::string::npos) end = qp.size();
    EXPECT_LE(end - start, 76u);
    start = end + 2;
  }
}

TEST(Mail, BuildsAMessageWithHeadersAndCrlf) {
  MailMessage m;
  m.from = "Quillora <reports@quillora.local>";
  m.to = {"a@x.org", "b@y.org"};
  m.subject = "Quillora report: 3 March 2025 ABC-DEF";
  m.date = 1741000000;
  m.message_id = "id1@quillora.local";
  m.body = "Line one\nQuestion \xe2\x80\x9cwhy\xe2\x80\x9d";
  std::string s = build_message(m);
  EXPECT_NE(s.find("From: Quillora <reports@quillora.local>\r\n"), std::string::npos);
  EXPECT_NE(s.find("To: a@x.org, b@y.org\r\n"), std::string::npos);
  EXPECT_NE(s.find("Subject: Quillora report: 3 March 2025 ABC-DEF\r\n"), std::string::npos);
  // The timestamp 1741000000 is 20150 days plus 40000 seconds, which is Monday 3 March 2025 at
  // 11:06:40 UTC.
  EXPECT_NE(s.find("Date: Mon, 03 Mar 2025 11:06:40 +0000\r\n"), std::string::npos);
  EXPECT_NE(s.find("Message-ID: <id1@quillora.local>\r\n"), std::string::npos);
  EXPECT_NE(s.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
  // The body follows the blank line, quoted-printable encoded with CRLF line ends.
  EXPECT_NE(s.find("\r\n\r\nLine one\r\nQuestion =E2=80=9Cwhy=E2=80=9D"), std::string::npos);
  // No bare line feeds anywhere.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n') EXPECT_EQ(s[i - 1], '\r');
}

TEST(Mail, HeaderValuesCannotInjectLines) {
  // CR and LF each become a space. Non-ASCII text becomes a UTF-8 base64 encoded word, and so does
  // plain text that looks like one, while a lone '=' or '?' stays as written.
  EXPECT_EQ(header_text("a\r\nBcc: x@y.org"), "a  Bcc: x@y.org");
  EXPECT_EQ(header_text("Caf\xc3\xa9"), "=?UTF-8?B?Q2Fmw6k=?=");
  // Plain text that looks like an encoded word is encoded, so that readers show it as written.
  EXPECT_EQ(header_text("=?UTF-8?B?cG9y?="), "=?UTF-8?B?PT9VVEYtOD9CP2NHOXk/PQ==?=");
  EXPECT_EQ(header_text("a = b? c"), "a = b? c");
}
