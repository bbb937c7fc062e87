// What the mail path reads from outside: the server's replies to EHLO, the
// SMTP address and the sender setting. Reply lines agree with a plain reading
// of the reply grammar; addresses and hosts hold nothing that could end a
// command line; the message leaves with CRLF line ends only.
#include "check.hpp"
#include "smtp.hpp"
#include "text.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

using namespace qb;

namespace {

// "250-AUTH PLAIN": code, separator, then the extension keyword, followed by
// its mechanisms after a space or '=' (the older "AUTH=" form); keywords ignore case.
bool offers_auth(std::string_view line) {
  std::string_view rest = line.substr(4);
  std::size_t end = rest.find_first_of(" =");
  return iequals(rest.substr(0, end == std::string_view::npos ? rest.size() : end), "AUTH");
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string line = in.ConsumeRandomLengthString(128);
  std::string url = in.ConsumeRandomLengthString(256);
  std::string from = in.ConsumeRandomLengthString(256);
  std::string message = in.ConsumeRemainingBytesAsString();

  auto reply = read_ehlo_line(line);
  FUZZ_CHECK(reply.has_value() == (line.size() >= 4));
  if (reply) {
    FUZZ_CHECK(reply->last == (line[3] == ' '));
    FUZZ_CHECK(reply->offers_auth == offers_auth(line));
  }

  if (auto s = parse_smtp_url(url)) {
    FUZZ_CHECK(!s->host.empty() && s->port != 0);
    for (char c : s->host) FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':');
    FUZZ_CHECK(!s->user.empty() || s->password.empty());
  }

  if (auto addr = envelope_address(from)) {
    FUZZ_CHECK(!has_line_break(*addr));
    FUZZ_CHECK(addr->find_first_of("<> ") == std::string::npos);
    FUZZ_CHECK(from.find(*addr) != std::string::npos);
  }

  std::string wire = smtp_line_ends(message);
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\r') FUZZ_CHECK(i + 1 < wire.size() && wire[i + 1] == '\n');
    if (wire[i] == '\n') FUZZ_CHECK(i > 0 && wire[i - 1] == '\r');
  }
  FUZZ_CHECK(wire.empty() || wire.ends_with("\r\n"));
  // Only line ends change: the text between them is the message's own.
  auto without_breaks = [](std::string_view s) {
    std::string out;
    for (char c : s)
      if (c != '\r' && c != '\n') out += c;
    return out;
  };
  FUZZ_CHECK(without_breaks(wire) == without_breaks(message));
  return 0;
}
