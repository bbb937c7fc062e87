#pragma once
// WebSocket framing for the server side of a connection: the opening answer,
// frames we send (never masked, so one encoded frame serves every socket) and
// a parser for the masked frames clients send.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::ws {

enum class Op : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string accept_key(std::string_view client_key);

// A key is 16 bytes in base64.
bool valid_client_key(std::string_view key);

// One complete unfragmented frame.
std::string frame(Op op, std::string_view payload);

struct Event {
  Op op = Op::text;  // text or binary for a whole message; close, ping or pong
  std::string data;
};

class Parser {
 public:
  explicit Parser(std::size_t max_message) : max_message_(max_message) {}
  // Takes the next bytes off the wire; appends what they complete to `out`.
  // False when the peer broke the protocol or exceeded the size limit; the
  // connection is then unusable.
  bool feed(std::string_view bytes, std::vector<Event>& out);

 private:
  std::size_t max_message_;
  std::string pending_;  // bytes of a frame not yet complete
  std::string message_;  // fragments of a message so far
  Op message_op_ = Op::text;
  bool in_message_ = false;
};

}  // namespace qb::ws
