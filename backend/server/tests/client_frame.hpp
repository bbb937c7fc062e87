#pragma once
// WebSocket frames as a client writes them, for the tests and the fuzz target of the parser.
#include <cstdint>
#include <string>

// A frame as a client sends it: masked, with the given first byte.
inline std::string client_frame(unsigned char b0, const std::string& payload, std::string mask = "\x11\x22\x33\x44") {
  std::string out(1, static_cast<char>(b0));
  std::size_t n = payload.size();
  if (n < 126) {
    out += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF) {
    out += static_cast<char>(0x80 | 126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  } else {
    out += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((std::uint64_t(n) >> shift) & 0xFF);
  }
  out += mask;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(payload[i] ^ mask[i & 3]);
  return out;
}
