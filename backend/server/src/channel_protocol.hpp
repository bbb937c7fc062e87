#pragma once
// The channel protocol's messages as the client library reads and writes them:
// version 1 as JSON objects, version 2 as JSON arrays and binary pushes. Every
// message this server sends is encoded here.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qb {

struct ChannelMsg {
  std::optional<std::string> join_ref, ref;
  std::string topic, event;
  nlohmann::json payload;
};

// A client's message in protocol version `vsn` (1 or 2); nullopt when it does
// not speak the protocol.
std::optional<ChannelMsg> decode_channel_message(const std::string& data, bool binary, int vsn);

// One message in protocol version `vsn`. payload_json: the payload as JSON text.
std::string encode_channel_message(int vsn, const std::optional<std::string>& join_ref,
                                   const std::optional<std::string>& ref, const std::string& topic,
                                   const std::string& event, const std::string& payload_json);

// The answer to `m`: phx_reply with its status and response.
std::string channel_reply(int vsn, const ChannelMsg& m, bool ok, const nlohmann::json& response);

// The payload of a broadcast: its type, event and the event's payload (JSON text).
std::string broadcast_payload(const std::string& event, const std::string& payload_json);

// The frame every member of `topic` is sent for a broadcast; `inner` from broadcast_payload.
std::string broadcast_message(int vsn, const std::string& topic, const std::string& inner);

// The channel's name: the topic without its "realtime:" prefix.
std::string sub_topic(const std::string& topic);

}  // namespace qb
