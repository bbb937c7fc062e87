#include "smtp.hpp"

#include "encoding.hpp"
#include "mail.hpp"
#include "text.hpp"

#include <charconv>

namespace qb {

std::optional<SmtpSettings> parse_smtp_url(std::string_view url) {
  SmtpSettings s;
  std::string_view rest;
  if (starts_with_ci(url, "smtps://")) {
    s.implicit_tls = true;
    s.port = 465;
    rest = url.substr(8);
  } else if (starts_with_ci(url, "smtp://")) {
    rest = url.substr(7);
  } else {
    return std::nullopt;
  }
  auto end = rest.find_first_of("/?#");
  if (end != std::string_view::npos) {
    // Only a bare trailing slash is allowed after the authority.
    if (rest.substr(end) != "/") return std::nullopt;
    rest = rest.substr(0, end);
  }
  auto at = rest.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view info = rest.substr(0, at);
    rest = rest.substr(at + 1);
    auto colon = info.find(':');
    auto user = url_decode(info.substr(0, colon), false);
    if (!user || user->empty()) return std::nullopt;
    s.user = *user;
    if (colon != std::string_view::npos) {
      auto pass = url_decode(info.substr(colon + 1), false);
      if (!pass) return std::nullopt;
      s.password = *pass;
    }
  }
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    s.host = std::string(rest.substr(1, close - 1));
    rest = rest.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    auto colon = rest.find(':');
    s.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) port = rest.substr(colon + 1);
  }
  if (s.host.empty()) return std::nullopt;
  for (char c : s.host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) return std::nullopt;
  if (!port.empty() || (rest.size() && rest.back() == ':')) {
    unsigned n = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (ec != std::errc() || p != port.data() + port.size() || n == 0 || n > 65535) return std::nullopt;
    s.port = static_cast<unsigned short>(n);
  }
  return s;
}

SmtpSetup smtp_settings(SmtpSettings& out, const char* (*getenv)(const char*)) {
  auto env = [&](const char* name) -> std::string {
    const char* v = getenv(name);
    return v ? v : "";
  };
  std::string url = env("QUILLORA_SMTP_URL");
  if (url.empty() && !env("QUILLORA_SMTP_HOST").empty()) {
    std::string user = env("QUILLORA_SMTP_USER");
    url = "smtp://" + (user.empty() ? "" : user + "@") + env("QUILLORA_SMTP_HOST");
    if (!env("QUILLORA_SMTP_PORT").empty()) url += ":" + env("QUILLORA_SMTP_PORT");
  }
  if (url.empty()) return SmtpSetup::none;
  auto s = parse_smtp_url(url);
  if (!s) return SmtpSetup::invalid;
  std::string password = env("QUILLORA_SMTP_PASSWORD");
  if (!password.empty()) s->password = password;
  if (!s->password.empty() && s->user.empty()) return SmtpSetup::invalid;
  out = std::move(*s);
  return SmtpSetup::ok;
}

std::optional<std::string> envelope_address(std::string_view from) {
  for (char c : from)
    if (static_cast<unsigned char>(c) < 32) return std::nullopt;
  auto open = from.rfind('<');
  std::string addr;
  if (open != std::string_view::npos) {
    auto close = from.find('>', open);
    if (close == std::string_view::npos || trim(from.substr(close + 1)) != "") return std::nullopt;
    addr = std::string(from.substr(open + 1, close - open - 1));
  } else {
    addr = trim(from);
  }
  if (!is_valid_email(addr)) return std::nullopt;
  return addr;
}

std::string smtp_line_ends(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 40 + 2);
  bool line_start = true;
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;  // the '\n' writes CRLF
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      line_start = true;
      continue;
    }
    out += c;
    line_start = false;
  }
  if (!line_start) out += "\r\n";
  return out;
}

std::optional<EhloLine> read_ehlo_line(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  EhloLine line;
  std::string_view rest = text.substr(4);
  // Keywords ignore case: "Auth" offers it as much as "AUTH".
  if (starts_with_ci(rest, "AUTH") && (rest.size() == 4 || rest[4] == ' ' || rest[4] == '=')) line.offers_auth = true;
  line.last = text[3] == ' ';
  return line;
}

}  // namespace qb
