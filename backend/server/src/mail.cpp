/*
 * Builds plain-text mail. It checks single addresses and comma-separated recipient lists, and
 * assembles a message from headers and a body. Header values lose any line breaks and are encoded
 * when they are not plain ASCII. The body is quoted-printable in CRLF lines. build_message puts
 * the parts together through header_text, rfc5322_date and quoted_printable.
 */
#include "mail.hpp"

#include "encoding.hpp"
#include "text.hpp"

#include <cctype>

namespace qb {

// Characters allowed in the local part besides dots.
static bool atext(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  static const std::string_view specials = "!#$%&'*+-/=?^_`{|}~";
  return specials.find(c) != std::string_view::npos;
}

bool is_valid_email(std::string_view a) {
  if (a.empty() || a.size() > 254) return false;
  auto at = a.rfind('@');
  // The first and last @ must coincide, so exactly one @ is present, with a local part of 1 to 64
  // characters.
  if (at == std::string_view::npos || at == 0 || at > 64 || a.find('@') != at) return false;
  std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (char c : local)
    if (!(atext(c) || c == '.')) return false;
  if (domain.empty() || domain.size() > 253) return false;
  std::size_t pos = 0;
  int labels = 0;
  std::string_view last;
  // Using <= makes the loop also read the text after the final dot, so a trailing dot yields an
  // empty label and fails.
  while (pos <= domain.size()) {
    auto dot = domain.find('.', pos);
    if (dot == std::string_view::npos) dot = domain.size();
    std::string_view label = domain.substr(pos, dot - pos);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    last = label;
    ++labels;
    pos = dot + 1;
  }
  if (labels < 2 || last.size() < 2) return false;
  for (char c : last)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return true;
}

Recipients parse_recipients(std::string_view text, std::size_t max) {
  Recipients r;
  std::size_t pos = 0;
  // An empty list or a trailing comma produces an empty item, which fails validation, so the whole
  // list is refused.
  while (pos <= text.size()) {
    auto comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string item = trim(text.substr(pos, comma - pos));
    if (!is_valid_email(item)) {
      r.error = RecipientError::invalid_email;
      r.addresses.clear();
      return r;
    }
    r.addresses.push_back(item);
    pos = comma + 1;
  }
  // The count is checked only after every item is valid, so an invalid address is reported ahead
  // of too many recipients.
  if (r.addresses.size() > max) {
    r.error = RecipientError::too_many_recipients;
    r.addresses.clear();
  }
  return r;
}

std::string quoted_printable(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t line_len = 0;
  auto soft_break = [&](std::size_t need) {
    // Breaks before the line would pass 75 characters, so with the trailing = a line is at most
    // 76.
    if (line_len + need > 75) {
      out += "=\r\n";
      line_len = 0;
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\r\n";
      line_len = 0;
      continue;
    }
    // A bare CR is dropped and an LF becomes CRLF, so CRLF input comes out as a single CRLF.
    if (c == '\r') continue;
    // A space or tab right before a line end or at the end of the text is encoded instead: "a \n"
    // gives "a=20\r\n".
    bool at_line_end = i + 1 == text.size() || text[i + 1] == '\n' || text[i + 1] == '\r';
    bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !at_line_end);
    if (literal) {
      soft_break(1);
      out += char(c);
      ++line_len;
    } else {
      soft_break(3);
      out += '=';
      out += hex[c >> 4];
      out += hex[c & 15];
      line_len += 3;
    }
  }
  return out;
}

std::string header_text(std::string_view text) {
  std::string clean;
  // CR and LF become spaces, so no value can begin a new header line.
  for (char c : text) clean += (c == '\r' || c == '\n') ? ' ' : c;
  bool ascii = true;
  for (unsigned char c : clean)
    if (c >= 127 || c < 32) ascii = false;
  // Readers decode "=?...?=" in a header as an encoded word: such text is encoded itself.
  if (ascii && clean.find("=?") == std::string::npos) return clean;
  // Anything else is sent whole as one base64 encoded word.
  return "=?UTF-8?B?" + base64_encode(clean) + "?=";
}

std::string rfc5322_date(std::time_t t) {
  std::tm tm{};
  // Formats the time in UTC, matching the +0000 zone written below.
  gmtime_r(&t, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string build_message(const MailMessage& m) {
  std::string out;
  out += "From: " + header_text(m.from) + "\r\n";
  out += "To: ";
  for (std::size_t i = 0; i < m.to.size(); ++i) {
    if (i) out += ", ";
    out += header_text(m.to[i]);
  }
  out += "\r\n";
  out += "Subject: " + header_text(m.subject) + "\r\n";
  out += "Date: " + rfc5322_date(m.date) + "\r\n";
  out += "Message-ID: <" + header_text(m.message_id) + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: quoted-printable\r\n";
  out += "\r\n";
  out += quoted_printable(m.body);
  // Makes sure the message ends with CRLF, including when the body is empty.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

}  // namespace qb
