#include "smtp.hpp"

#include "mail.hpp"
#include "util.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <charconv>
#include <memory>

namespace qb {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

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

std::string smtp_data(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 40 + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;  // the '\n' writes CRLF
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      line_start = true;
      continue;
    }
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = false;
  }
  if (!line_start) out += "\r\n";
  out += ".\r\n";
  return out;
}

namespace {

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // text after the code
};

constexpr std::size_t kMaxReply = 64 * 1024;

class Client {
 public:
  explicit Client(const SmtpSettings& s) : s_(s) {}

  void deliver(const std::string& from, const std::vector<std::string>& to, const std::string& message) {
    connect();
    if (s_.implicit_tls) start_tls();
    expect(read_reply("greeting"), 220, "greeting");
    auto ehlo = hello();
    if (!s_.implicit_tls && offers(ehlo, "STARTTLS")) {
      expect(command("STARTTLS", "STARTTLS"), 220, "STARTTLS");
      start_tls();
      ehlo = hello();
    }
    if (!s_.user.empty()) authenticate(ehlo);
    expect(command("MAIL FROM:<" + from + ">", "MAIL"), 250, "MAIL");
    for (const auto& r : to) {
      auto reply = command("RCPT TO:<" + r + ">", "RCPT");
      if (reply.code != 250 && reply.code != 251) fail("RCPT", reply);
    }
    expect(command("DATA", "DATA"), 354, "DATA");
    write(smtp_data(message), "DATA");
    expect(read_reply("DATA"), 250, "DATA");
    // The message is accepted; a failing goodbye changes nothing.
    try {
      command("QUIT", "QUIT");
    } catch (const SmtpError&) {
    }
    close();
  }

 private:
  // Runs one asynchronous step on our own context, giving up after the timeout.
  template <class Start>
  void step(const char* stage, Start start) {
    bool done = false;
    boost::system::error_code err;
    start([&](const boost::system::error_code& ec, auto&&...) {
      err = ec;
      done = true;
    });
    ioc_.restart();
    ioc_.run_for(s_.timeout);
    if (!done) {
      close();
      ioc_.restart();
      ioc_.run();
      throw SmtpError(stage, 0, "timed out");
    }
    if (err) throw SmtpError(stage, 0, err.message());
  }

  void connect() {
    tcp::resolver::results_type endpoints;
    step("resolve", [&](auto h) {
      resolver_.async_resolve(s_.host, std::to_string(s_.port),
                             [&, h](const boost::system::error_code& ec, tcp::resolver::results_type r) mutable {
                               endpoints = std::move(r);
                               h(ec);
                             });
    });
    step("connect", [&](auto h) { net::async_connect(socket_, endpoints, h); });
    boost::system::error_code ec;
    auto peer = socket_.remote_endpoint(ec);
    loopback_ = !ec && peer.address().is_loopback();
  }

  void start_tls() {
    ctx_.set_default_verify_paths();
    ctx_.set_verify_mode(ssl::verify_peer);
    tls_ = std::make_unique<ssl::stream<tcp::socket&>>(socket_, ctx_);
    tls_->set_verify_callback(ssl::host_name_verification(s_.host));
    if (!SSL_set_tlsext_host_name(tls_->native_handle(), s_.host.c_str()))
      throw SmtpError("TLS", 0, "cannot set the server name");
    step("TLS", [&](auto h) { tls_->async_handshake(ssl::stream_base::client, h); });
    in_.clear();  // nothing read before the handshake may be trusted
  }

  Reply hello() {
    auto r = command("EHLO localhost", "EHLO");
    if (r.code == 250) return r;
    return expect(command("HELO localhost", "HELO"), 250, "HELO");
  }

  static bool offers(const Reply& ehlo, std::string_view keyword) {
    for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
      std::string_view l = ehlo.lines[i];
      if (starts_with_ci(l, keyword) && (l.size() == keyword.size() || l[keyword.size()] == ' ' ||
                                         l[keyword.size()] == '='))
        return true;
    }
    return false;
  }

  static bool offers_auth(const Reply& ehlo, std::string_view mech) {
    for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
      std::string l = to_lower(ehlo.lines[i]);
      if (l.rfind("auth", 0) != 0 || l.size() < 5 || (l[4] != ' ' && l[4] != '=')) continue;
      std::string want = to_lower(mech);
      std::size_t pos = 5;
      while (pos <= l.size()) {
        auto sp = l.find(' ', pos);
        if (sp == std::string::npos) sp = l.size();
        if (l.substr(pos, sp - pos) == want) return true;
        pos = sp + 1;
      }
    }
    return false;
  }

  void authenticate(const Reply& ehlo) {
    // A password only ever crosses an encrypted link, or stays on this machine.
    if (!tls_ && !loopback_) throw SmtpError("AUTH", 0, "the server offers no encryption for the password");
    if (offers_auth(ehlo, "PLAIN")) {
      std::string token = std::string(1, '\0') + s_.user + std::string(1, '\0') + s_.password;
      expect(command("AUTH PLAIN " + base64_encode(token), "AUTH"), 235, "AUTH");
    } else if (offers_auth(ehlo, "LOGIN")) {
      expect(command("AUTH LOGIN", "AUTH"), 334, "AUTH");
      expect(command(base64_encode(s_.user), "AUTH"), 334, "AUTH");
      expect(command(base64_encode(s_.password), "AUTH"), 235, "AUTH");
    } else {
      throw SmtpError("AUTH", 0, "the server offers neither PLAIN nor LOGIN");
    }
  }

  Reply command(const std::string& line, const char* stage) {
    write(line + "\r\n", stage);
    return read_reply(stage);
  }

  [[noreturn]] static void fail(const char* stage, const Reply& r) {
    throw SmtpError(stage, r.code, "the server answered " + std::to_string(r.code));
  }

  static Reply expect(Reply r, int code, const char* stage) {
    if (r.code != code) fail(stage, r);
    return r;
  }

  void write(const std::string& data, const char* stage) {
    if (tls_)
      step(stage, [&](auto h) { net::async_write(*tls_, net::buffer(data), h); });
    else
      step(stage, [&](auto h) { net::async_write(socket_, net::buffer(data), h); });
  }

  std::string read_line(const char* stage) {
    std::size_t n = 0;
    auto buf = net::dynamic_buffer(in_, kMaxReply);
    auto on_line = [&](auto h) {
      return [&, h](const boost::system::error_code& ec, std::size_t got) mutable {
        n = got;
        h(ec);
      };
    };
    if (tls_)
      step(stage, [&](auto h) { net::async_read_until(*tls_, buf, "\n", on_line(h)); });
    else
      step(stage, [&](auto h) { net::async_read_until(socket_, buf, "\n", on_line(h)); });
    std::string line = in_.substr(0, n);
    in_.erase(0, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }

  Reply read_reply(const char* stage) {
    Reply r;
    for (int count = 0; count < 200; ++count) {
      std::string line = read_line(stage);
      if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
          !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])) ||
          (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        throw SmtpError(stage, 0, "not an SMTP reply");
      int code = std::stoi(line.substr(0, 3));
      if (r.code && code != r.code) throw SmtpError(stage, 0, "not an SMTP reply");
      r.code = code;
      r.lines.push_back(line.size() > 4 ? line.substr(4) : "");
      if (line.size() == 3 || line[3] == ' ') return r;
    }
    throw SmtpError(stage, 0, "reply too long");
  }

  void close() {
    resolver_.cancel();
    boost::system::error_code ec;
    socket_.close(ec);
  }

  const SmtpSettings& s_;
  net::io_context ioc_;
  tcp::resolver resolver_{ioc_};
  tcp::socket socket_{ioc_};
  ssl::context ctx_{ssl::context::tls_client};
  std::unique_ptr<ssl::stream<tcp::socket&>> tls_;
  std::string in_;
  bool loopback_ = false;
};

}  // namespace

void smtp_send(const SmtpSettings& s, const std::string& mail_from, const std::vector<std::string>& rcpt_to,
               const std::string& message) {
  Client c(s);
  c.deliver(mail_from, rcpt_to, message);
}

}  // namespace qb
