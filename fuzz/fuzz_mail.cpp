// The report's e-mail, built around hostile question text (which lands in
// the body verbatim) and odd header values. The header block keeps its fixed
// lines whatever the values hold; the body is 7-bit, in lines of at most 76
// characters, with no space left at a line end, and decodes back to the text.
#include "check.hpp"
#include "encoding.hpp"
#include "mail.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

using namespace qb;

namespace {

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = s.find("\r\n", pos);
    FUZZ_CHECK(end != std::string::npos);  // every line ends with CRLF
    out.push_back(s.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string qp_decode(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    bool soft = !l.empty() && l.back() == '=';
    std::size_t n = soft ? l.size() - 1 : l.size();
    for (std::size_t j = 0; j < n; ++j) {
      if (l[j] == '=') {
        FUZZ_CHECK(j + 2 < n && hex(l[j + 1]) >= 0 && hex(l[j + 2]) >= 0);
        out += static_cast<char>(hex(l[j + 1]) * 16 + hex(l[j + 2]));
        j += 2;
      } else {
        out += l[j];
      }
    }
    if (!soft && i + 1 < lines.size()) out += '\n';
  }
  return out;
}

// The header value as a reader sees it: an encoded word decoded, or the text.
std::string header_value(const std::string& v) {
  if (v.rfind("=?UTF-8?B?", 0) == 0 && v.size() >= 12 && v.ends_with("?=")) {
    std::string b64 = v.substr(10, v.size() - 12);
    for (char& c : b64) c = c == '+' ? '-' : c == '/' ? '_' : c;
    auto decoded = base64url_decode(b64);
    FUZZ_CHECK(decoded.has_value());
    return *decoded;
  }
  return v;
}

std::string as_header(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  MailMessage m;
  m.from = in.ConsumeRandomLengthString(80);
  m.to = {in.ConsumeRandomLengthString(80)};
  m.subject = in.ConsumeRandomLengthString(120);
  m.date = in.ConsumeIntegralInRange<std::time_t>(0, 4102444800);  // up to 2100
  m.message_id = "id@quillora.localhost";
  m.body = in.ConsumeRemainingBytesAsString();

  std::string msg = build_message(m);
  std::size_t split = msg.find("\r\n\r\n");
  FUZZ_CHECK(split != std::string::npos);
  auto head = lines_of(msg.substr(0, split + 2));
  auto body = lines_of(msg.substr(split + 4));

  // No value adds a header line or a header of its own.
  const char* names[] = {"From: ",       "To: ",           "Subject: ",      "Date: ",
                         "Message-ID: ", "MIME-Version: ", "Content-Type: ", "Content-Transfer-Encoding: "};
  FUZZ_CHECK(head.size() == std::size(names));
  for (std::size_t i = 0; i < head.size(); ++i) FUZZ_CHECK(head[i].rfind(names[i], 0) == 0);
  FUZZ_CHECK(header_value(head[0].substr(6)) == as_header(m.from));
  FUZZ_CHECK(header_value(head[1].substr(4)) == as_header(m.to[0]));
  FUZZ_CHECK(header_value(head[2].substr(9)) == as_header(m.subject));

  for (const std::string& l : body) {
    FUZZ_CHECK(l.size() <= 76);
    for (char c : l) FUZZ_CHECK(c == ' ' || c == '\t' || (c >= 33 && c <= 126));
    FUZZ_CHECK(l.empty() || (l.back() != ' ' && l.back() != '\t'));
  }
  std::string expected;
  for (char c : m.body)
    if (c != '\r') expected += c;
  // An ending line break has nothing after it to keep apart.
  std::string decoded = qp_decode(body);
  if (!expected.empty() && expected.back() == '\n' && decoded.size() + 1 == expected.size()) decoded += '\n';
  FUZZ_CHECK(decoded == expected);
  return 0;
}
