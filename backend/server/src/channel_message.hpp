#pragma once
// Decoding of the messages a client sends on a channel socket: JSON text in
// protocol version 1 (an object) or 2 (an array), and version 2's binary
// broadcast push.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qb::channel {

struct Message {
  std::optional<std::string> join_ref, ref;
  std::string topic, event;
  nlohmann::json payload;
};

// False when the frame is not a message of protocol version `vsn`; `m` is then unspecified.
bool decode_text(const std::string& data, int vsn, Message& m);
bool decode_binary_push(const std::string& data, int vsn, Message& m);

}  // namespace qb::channel
