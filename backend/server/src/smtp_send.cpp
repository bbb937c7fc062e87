#include "smtp.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace qb {

namespace {

struct Addresses {
  std::vector<std::string> all;
  bool loopback = false;  // every one of them
};

bool is_loopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) return (ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) >> 24) == 127;
  if (sa->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
  }
  return false;
}

// The server's addresses, looked up once: libcurl is pinned to them, so the
// address judged to be this machine is the one that gets the password.
Addresses resolve(const SmtpSettings& s) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(s.host.c_str(), std::to_string(s.port).c_str(), &hints, &found) != 0 || !found)
    throw SmtpError("resolve", 0, "the server's name could not be resolved");
  Addresses out;
  out.loopback = true;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = a->ai_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if (!::inet_ntop(a->ai_family, raw, text, sizeof text)) continue;
    std::string t = a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
    bool seen = false;
    for (auto& x : out.all) seen = seen || x == t;
    if (!seen) out.all.push_back(t);
    out.loopback = out.loopback && is_loopback(a->ai_addr);
  }
  ::freeaddrinfo(found);
  if (out.all.empty()) throw SmtpError("resolve", 0, "the server's name could not be resolved");
  return out;
}

// What the conversation showed: the last command sent (its verb only, never
// its arguments) and whether the last greeting offered AUTH.
struct Watch {
  std::string stage = "connect";
  bool in_ehlo = false, auth_offered = false, needs_auth = false;
  curl_socket_t fd = CURL_SOCKET_BAD;
};

int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* w = static_cast<Watch*>(user);
  std::string_view text(data, size);
  if (type == CURLINFO_HEADER_OUT) {
    auto verb = text.substr(0, text.find_first_of(" \r\n"));
    w->stage = std::string(verb);
    w->in_ehlo = verb == "EHLO" || verb == "HELO";
    if (w->in_ehlo) w->auth_offered = false;
  } else if (auto line = type == CURLINFO_HEADER_IN && w->in_ehlo ? read_ehlo_line(text) : std::nullopt) {
    if (line->offers_auth) w->auth_offered = true;
    if (line->last) {
      w->in_ehlo = false;
      // libcurl carries on without logging in when the server offers no
      // AUTH; with credentials set that is a mistake, so the connection ends
      // here, before anything of the message is sent.
      if (w->needs_auth && !w->auth_offered && text[0] == '2' && w->fd != CURL_SOCKET_BAD) {
        w->stage = "AUTH";
        ::shutdown(w->fd, SHUT_RDWR);
      }
    }
  } else if (type == CURLINFO_SSL_DATA_OUT && w->stage == "connect") {
    w->stage = "TLS";
  }
  return 0;
}

curl_socket_t on_open(void* user, curlsocktype, curl_sockaddr* a) {
  auto* w = static_cast<Watch*>(user);
  w->fd = ::socket(a->family, a->socktype, a->protocol);
  return w->fd;
}

struct Upload {
  std::string data;
  std::size_t at = 0;
};

size_t on_read(char* buf, size_t size, size_t n, void* user) {
  auto* u = static_cast<Upload*>(user);
  std::size_t take = std::min(size * n, u->data.size() - u->at);
  // libcurl takes a counted buffer, not a C string.
  std::memcpy(buf, u->data.data() + u->at, take);  // NOLINT(bugprone-not-null-terminated-result)
  u->at += take;
  return take;
}

std::string stage_of(CURLcode rc, const Watch& w) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "resolve";
    case CURLE_COULDNT_CONNECT: return "connect";
    case CURLE_OPERATION_TIMEDOUT: return w.stage + " (timed out)";
    case CURLE_USE_SSL_FAILED: return "STARTTLS";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return "TLS";
    case CURLE_LOGIN_DENIED: return "AUTH";
    default: return w.stage;
  }
}

}  // namespace

void smtp_send(const SmtpSettings& s, const std::string& mail_from, const std::vector<std::string>& rcpt_to,
               const std::string& message) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Addresses addresses = resolve(s);

  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw SmtpError("connect", 0, "libcurl could not start");
  CURL* h = curl.get();
  std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
  // The path is the name we greet with; the machine's own name stays private.
  std::string url = std::string(s.implicit_tls ? "smtps://" : "smtp://") + host + ":" + std::to_string(s.port) +
                    "/localhost";
  std::string pin = s.host + ":" + std::to_string(s.port) + ":";
  for (std::size_t i = 0; i < addresses.all.size(); ++i) pin += (i ? "," : "") + addresses.all[i];
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> resolve_list(curl_slist_append(nullptr, pin.c_str()),
                                                                  curl_slist_free_all);
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpt(nullptr, curl_slist_free_all);
  for (const auto& r : rcpt_to) rcpt.reset(curl_slist_append(rcpt.release(), r.c_str()));
  std::string from = "<" + mail_from + ">";

  Watch watch;
  watch.needs_auth = !s.user.empty();
  Upload upload{smtp_line_ends(message)};
  long secs = std::max<long>(1, long(s.timeout.count() / 1000));

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolve_list.get());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // STARTTLS whenever offered; a password crosses only an encrypted link,
  // unless the server is this machine.
  if (!s.implicit_tls)
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     long(!s.user.empty() && !addresses.loopback ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!s.user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, s.password.c_str());
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    curl_easy_setopt(h, CURLOPT_SASL_IR, 1L);
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, secs);
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, secs);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, secs);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &watch);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &watch);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);  // feeds the watcher, prints nothing

  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  if (rc != CURLE_OK) {
    std::string stage = stage_of(rc, watch);
    // The message is accepted once the server answered its end with 250; a
    // failing goodbye after that changes nothing.
    throw SmtpError(stage, int(code), curl_easy_strerror(rc));
  }
  // QUIT goes out as the handle is cleaned up.
}

}  // namespace qb
