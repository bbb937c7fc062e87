#pragma once
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

bool is_valid_email(std::string_view address);

enum class RecipientError { none, invalid_email, too_many_recipients };

struct Recipients {
  RecipientError error = RecipientError::none;
  std::vector<std::string> addresses;
};

// "a@x.org, b@y.org": 1 to `max` valid addresses, separated by commas.
Recipients parse_recipients(std::string_view text, std::size_t max = 3);

std::string quoted_printable(std::string_view text);
// A header value, as an RFC 2047 encoded word when it is not plain ASCII.
std::string header_text(std::string_view text);
std::string rfc5322_date(std::time_t t);

struct MailMessage {
  std::string from;
  std::vector<std::string> to;
  std::string subject;
  std::time_t date = 0;
  std::string message_id;  // without angle brackets
  std::string body;        // UTF-8, lines separated by "\n"
};

// CRLF line endings, MIME text/plain UTF-8, quoted-printable body.
std::string build_message(const MailMessage& m);

}  // namespace qb
