/*
 * Works out the origin that phones in the room are given, and checks addresses the operator
 * supplies. choose_student_address prefers a pinned URL that passes is_plain_origin, then a
 * concrete listen host, then the default route's IPv4 address that default_route_ipv4 reads from
 * /proc/net/route and getifaddrs, and falls back to loopback with a note for the operator. The
 * host checks compare literal strings and parse IPv4 text; they do no name lookup.
 */
#include "room.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>

namespace qb {

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  in_addr a{};
  const std::string h(host);
  return inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// An empty host counts as a wildcard, like the any-address forms.
bool is_wildcard_host(std::string_view host) {
  return host.empty() || host == "0.0.0.0" || host == "::" || host == "[::]";
}

bool is_plain_origin(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://")) rest = url.substr(7);
  else if (url.starts_with("https://")) rest = url.substr(8);
  else return false;
  while (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty()) return false;
  std::size_t colon = std::string_view::npos;
  if (rest.front() == '[') {
    auto close = rest.find(']');
    // close == 1 means empty brackets.
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : rest.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    if (close + 1 == rest.size()) return true;
    if (rest[close + 1] != ':') return false;
    colon = close + 1;
  } else {
    colon = rest.find(':');
    auto host = rest.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    if (colon == std::string_view::npos) return true;
  }
  auto port = rest.substr(colon + 1);
  // At most five digits keeps n small before the range check; 99999 passes the length test but
  // fails n <= 65535.
  if (port.empty() || port.size() > 5) return false;
  long n = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 65535;
}

static std::string origin_of(std::string_view host, unsigned short port) {
  const bool v6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
  return "http://" + (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

StudentAddress choose_student_address(std::string_view listen_host, unsigned short port, std::string_view pinned,
                                      const std::optional<std::string>& route_ipv4) {
  StudentAddress out;
  // A valid pinned URL keeps its own scheme and port; a rejected one adds a note and falls through
  // to the other choices.
  if (!pinned.empty()) {
    if (is_plain_origin(pinned)) {
      while (pinned.ends_with('/')) pinned.remove_suffix(1);
      out.url = pinned;
      return out;
    }
    out.notes.push_back("backend: room address: QUILLORA_STUDENT_URL must look like http://10.0.0.5:" +
                        std::to_string(port) + " (no path); ignoring it");
  }
  // A concrete listen address is one clients can connect to, so it is used directly.
  if (!is_wildcard_host(listen_host)) {
    out.url = origin_of(listen_host, port);
    return out;
  }
  if (route_ipv4) {
    out.url = origin_of(*route_ipv4, port);
    return out;
  }
  out.url = origin_of("127.0.0.1", port);
  out.notes.push_back(
      "backend: room address: no network address found (no default route with an IPv4 address), "
      "so the QR codes point to " +
      out.url + ", which only this computer reaches; set QUILLORA_STUDENT_URL to name the address");
  return out;
}

// Picks the up default route (destination and mask both zero) with the lowest metric, then returns
// the first IPv4 address of its interface. A missing route file yields no lines, and so nullopt.
std::optional<std::string> default_route_ipv4() {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  std::ifstream routes("/proc/net/route");
  std::string line, best_iface;
  long best_metric = LONG_MAX;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream in(line);
    std::string iface, dest, gateway, flags, refcnt, use, mask;
    long metric = 0;
    if (!(in >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    // The flags column is hexadecimal.
    const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if (dest != "00000000" || mask != "00000000" || !(f & 0x1 /* RTF_UP */)) continue;
    if (metric < best_metric) {
      best_metric = metric;
      best_iface = iface;
    }
  }
  if (best_iface.empty()) return std::nullopt;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || best_iface != a->ifa_name) continue;
    char text[INET_ADDRSTRLEN];
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) found = text;
  }
  // The list is freed whether or not an address was found.
  freeifaddrs(list);
  return found;
}

}  // namespace qb
