#pragma once
// Delivery of a finished RFC 5322 message to an SMTP server, through libcurl:
// implicit TLS or STARTTLS (certificates and host name checked), AUTH, a
// timeout on every step. The settings are read here; smtp_send.cpp delivers.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct SmtpSettings {
  bool implicit_tls = false;  // smtps://
  std::string host;
  unsigned short port = 25;
  std::string user, password;  // no AUTH when user is empty
  std::chrono::milliseconds timeout{30'000};
};

enum class SmtpSetup { none, ok, invalid };

// From QUILLORA_SMTP_URL (smtp://user:pass@host:587, smtps://host, smtp://host)
// or QUILLORA_SMTP_HOST/_PORT/_USER, with QUILLORA_SMTP_PASSWORD as another
// way to give the password. `getenv` is injectable for tests.
SmtpSetup smtp_settings(SmtpSettings& out, const char* (*getenv)(const char*));

// The URL alone; nullopt when it is not an smtp:// or smtps:// address.
std::optional<SmtpSettings> parse_smtp_url(std::string_view url);

// The envelope address of "Name <a@b.org>" or "a@b.org"; nullopt when not valid.
std::optional<std::string> envelope_address(std::string_view from);

// CRLF line ends throughout, ending with one (libcurl doubles leading dots
// and adds the closing "." itself).
std::string smtp_line_ends(std::string_view message);

// One line of the server's answer to EHLO, as libcurl hands it over
// ("250-AUTH PLAIN LOGIN\r\n"); nullopt when too short to be one.
struct EhloLine {
  bool last = false;         // "250 " rather than "250-"
  bool offers_auth = false;  // the AUTH extension, in either of its forms
};
std::optional<EhloLine> read_ehlo_line(std::string_view line);

// A delivery failure: the step ("connect", "MAIL", "RCPT", ...) and why. The
// reason never holds credentials.
struct SmtpError : std::runtime_error {
  std::string stage;
  int code;
  SmtpError(std::string stage_, int code_, const std::string& why)
      : std::runtime_error(stage_ + ": " + why), stage(std::move(stage_)), code(code_) {}
};

void smtp_send(const SmtpSettings& s, const std::string& mail_from, const std::vector<std::string>& rcpt_to,
               const std::string& message);

}  // namespace qb
