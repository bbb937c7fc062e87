#pragma once
// The address that phones in the room use to reach this server, worked out
// once at start: pinned by the operator, the listen address itself, or the
// IPv4 address of the interface that holds the default route.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

bool is_loopback_host(std::string_view host);
bool is_wildcard_host(std::string_view host);

// http(s)://host[:port] and nothing more: an address may not carry a path,
// a query, credentials or white space into a QR code.
bool is_plain_origin(std::string_view url);

struct StudentAddress {
  std::string url;                 // http://host:port, no trailing slash
  std::vector<std::string> notes;  // lines for the operator, in order
};

// `route_ipv4` is the default route's interface address, if any.
StudentAddress choose_student_address(std::string_view listen_host, unsigned short port, std::string_view pinned,
                                      const std::optional<std::string>& route_ipv4);

// The IPv4 address of the interface that holds the default route (lowest
// metric), read from the kernel; nullopt when there is none.
std::optional<std::string> default_route_ipv4();

}  // namespace qb
