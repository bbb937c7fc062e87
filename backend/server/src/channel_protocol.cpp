/*
 * Reads and writes channel protocol frames. decode_channel_message turns a client frame into a
 * ChannelMsg, sending binary frames to the version 2 push decoder and text frames through a depth
 * check and JSON parsing. encode_channel_message builds outgoing frames, and channel_reply and
 * broadcast_message shape theirs through it. Payloads travel as already-encoded JSON text and are
 * spliced in unchanged, while topic, event and refs are escaped as JSON strings.
 */
#include "channel_protocol.hpp"

#include "json_depth.hpp"

namespace qb {

using json = nlohmann::json;

namespace {

// A present value becomes a quoted JSON string; an absent one becomes the literal null.
std::string json_or_null(const std::optional<std::string>& v) { return v ? json(*v).dump() : "null"; }

// Every name goes back into a JSON reply, which only UTF-8 text can be.
bool is_text(const std::string& s) {
  // nlohmann's dump throws type_error on invalid UTF-8, which is what this test relies on.
  try {
    (void)json(s).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// Refs may arrive as strings or integers: 7 becomes "7", while null or any other type means no
// ref.
std::optional<std::string> str_or_null(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  return std::nullopt;
}

// Version 2's binary push: kind 3, five lengths, the payload's encoding, then
// join_ref, ref, topic, event, metadata and the payload itself.
std::optional<ChannelMsg> decode_binary_push(const std::string& d, int vsn) {
  // Needs the 7-byte header: kind 3, five one-byte lengths and the encoding byte, so each field is
  // at most 255 bytes.
  if (vsn != 2 || d.size() < 7 || static_cast<unsigned char>(d[0]) != 3) return std::nullopt;
  std::size_t lens[5];
  for (int i = 0; i < 5; ++i) lens[i] = static_cast<unsigned char>(d[1 + i]);
  unsigned char encoding = static_cast<unsigned char>(d[6]);
  std::size_t off = 7, total = off;
  for (auto l : lens) total += l;
  // Example: lengths 0, 1, 4, 2, 0 give total 14; a shorter frame is refused, and every byte from
  // offset 14 on is the payload.
  if (total > d.size()) return std::nullopt;
  auto take = [&](std::size_t n) {
    std::string s = d.substr(off, n);
    off += n;
    return s;
  };
  ChannelMsg m;
  std::string join_ref = take(lens[0]), ref = take(lens[1]);
  m.topic = take(lens[2]);
  std::string user_event = take(lens[3]);
  // Still consumed so that off lands on the payload's first byte.
  take(lens[4]);  // metadata: nothing here reads it
  for (const std::string* field : {&join_ref, &ref, &m.topic, &user_event})
    if (!is_text(*field)) return std::nullopt;
  if (!join_ref.empty()) m.join_ref = join_ref;
  if (!ref.empty()) m.ref = ref;
  m.event = "broadcast";
  json inner;
  // Encoding 1 means JSON text; any other encoding yields a null payload marked binary.
  if (encoding == 1) {
    if (!json_depth_ok(std::string_view(d).substr(off))) return std::nullopt;
    inner = json::parse(d.substr(off), nullptr, false);
    if (inner.is_discarded()) return std::nullopt;
  } else {
    // Raw binary payloads are not relayed.
    inner = nullptr;
  }
  m.payload = {{"type", "broadcast"}, {"event", user_event}, {"payload", inner}};
  if (encoding != 1) m.payload["binary"] = true;
  return m;
}

}  // namespace

std::optional<ChannelMsg> decode_channel_message(const std::string& data, bool binary, int vsn) {
  if (binary) return decode_binary_push(data, vsn);
  // Depth is checked before parsing so deeply nested input never reaches the parser.
  if (!json_depth_ok(data)) return std::nullopt;
  auto j = json::parse(data, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  ChannelMsg m;
  if (vsn == 2) {
    // Version 2 order is join_ref, ref, topic, event, payload; topic and event must be strings.
    if (!j.is_array() || j.size() != 5 || !j[2].is_string() || !j[3].is_string()) return std::nullopt;
    m.join_ref = str_or_null(j[0]);
    m.ref = str_or_null(j[1]);
    m.topic = j[2].get<std::string>();
    m.event = j[3].get<std::string>();
    m.payload = j[4];
    return m;
  }
  // Version 1 needs string topic and event; a missing payload becomes an empty object and missing
  // refs stay absent.
  if (!j.is_object() || !j.contains("topic") || !j["topic"].is_string() || !j.contains("event") ||
      !j["event"].is_string())
    return std::nullopt;
  m.join_ref = j.contains("join_ref") ? str_or_null(j["join_ref"]) : std::nullopt;
  m.ref = j.contains("ref") ? str_or_null(j["ref"]) : std::nullopt;
  m.topic = j["topic"].get<std::string>();
  m.event = j["event"].get<std::string>();
  m.payload = j.contains("payload") ? j["payload"] : json::object();
  return m;
}

std::string encode_channel_message(int vsn, const std::optional<std::string>& join_ref,
                                   const std::optional<std::string>& ref, const std::string& topic,
                                   const std::string& event, const std::string& payload_json) {
  // Example with no refs: [null,null,"realtime:a","broadcast",{...}]. payload_json is inserted as
  // is, so it must already be valid JSON text.
  if (vsn == 2)
    return "[" + json_or_null(join_ref) + "," + json_or_null(ref) + "," + json(topic).dump() + "," +
           json(event).dump() + "," + payload_json + "]";
  // Version 1 is an object with the same five values; payload_json is again inserted without
  // re-encoding.
  return R"({"topic":)" + json(topic).dump() + R"(,"event":)" + json(event).dump() + R"(,"payload":)" + payload_json +
         R"(,"ref":)" + json_or_null(ref) + R"(,"join_ref":)" + json_or_null(join_ref) + "}";
}

// Keeps the message's refs and topic so the client can match the reply to its request.
std::string channel_reply(int vsn, const ChannelMsg& m, bool ok, const json& response) {
  json p = {{"status", ok ? "ok" : "error"}, {"response", response}};
  return encode_channel_message(vsn, m.join_ref, m.ref, m.topic, "phx_reply", p.dump());
}

std::string broadcast_payload(const std::string& event, const std::string& payload_json) {
  return R"({"type":"broadcast","event":)" + json(event).dump() + R"(,"payload":)" + payload_json + "}";
}

std::string broadcast_message(int vsn, const std::string& topic, const std::string& inner) {
  // Broadcasts carry no refs because they answer no client message.
  return encode_channel_message(vsn, std::nullopt, std::nullopt, topic, "broadcast", inner);
}

// Example: "realtime:room1" gives "room1"; a topic without the prefix comes back unchanged.
std::string sub_topic(const std::string& topic) { return topic.rfind("realtime:", 0) == 0 ? topic.substr(9) : topic; }

}  // namespace qb
