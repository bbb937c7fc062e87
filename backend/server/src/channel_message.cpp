/*
 * Decodes a client's channel frame into a Message: text frames as a JSON object in version 1 or a
 * five-element array in version 2, and version 2's binary broadcast push. Each decoder fills m as
 * it goes and returns false as soon as the frame breaks the expected shape.
 */
#include "channel_message.hpp"

#include "json_depth.hpp"

namespace qb::channel {

using json = nlohmann::json;

namespace {

// Every field goes back into a JSON reply, which only UTF-8 text can be.
bool is_text(const std::string& s) {
  // nlohmann's dump throws type_error on invalid UTF-8, which is what this test relies on.
  try {
    (void)json(s).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

}  // namespace

bool decode_text(const std::string& data, int vsn, Message& m) {
  if (!json_depth_ok(data)) return false;
  auto j = json::parse(data, nullptr, false);
  if (j.is_discarded()) return false;
  // Refs may arrive as strings or integers: 7 becomes "7", while null or any other type means no
  // ref.
  auto str_or_null = [](const json& v) -> std::optional<std::string> {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    return std::nullopt;
  };
  if (vsn == 2) {
    // Version 2 order is join_ref, ref, topic, event, payload; topic and event must be strings.
    if (!j.is_array() || j.size() != 5 || !j[2].is_string() || !j[3].is_string()) return false;
    m.join_ref = str_or_null(j[0]);
    m.ref = str_or_null(j[1]);
    m.topic = j[2].get<std::string>();
    m.event = j[3].get<std::string>();
    m.payload = j[4];
  } else {
    if (!j.is_object() || !j.contains("topic") || !j["topic"].is_string() || !j.contains("event") ||
        !j["event"].is_string())
      return false;
    m.join_ref = j.contains("join_ref") ? str_or_null(j["join_ref"]) : std::nullopt;
    m.ref = j.contains("ref") ? str_or_null(j["ref"]) : std::nullopt;
    m.topic = j["topic"].get<std::string>();
    m.event = j["event"].get<std::string>();
    // A version 1 message without a payload gets an empty object.
    m.payload = j.contains("payload") ? j["payload"] : json::object();
  }
  return true;
}

bool decode_binary_push(const std::string& d, int vsn, Message& m) {
  // A push starts with kind byte 3, five one-byte lengths and an encoding byte, so the header is 7
  // bytes and each field is at most 255 bytes.
  if (vsn != 2 || d.size() < 7 || static_cast<unsigned char>(d[0]) != 3) return false;
  std::size_t lens[5];
  for (int i = 0; i < 5; ++i) lens[i] = static_cast<unsigned char>(d[1 + i]);
  unsigned char encoding = static_cast<unsigned char>(d[6]);
  std::size_t off = 7, total = off;
  for (auto l : lens) total += l;
  // Example: lengths 0, 1, 4, 2, 0 give total 14; a shorter frame is refused, and every byte from
  // offset 14 on is the payload.
  if (total > d.size()) return false;
  auto take = [&](std::size_t n) {
    std::string s = d.substr(off, n);
    off += n;
    return s;
  };
  std::string join_ref = take(lens[0]), ref = take(lens[1]);
  m.topic = take(lens[2]);
  std::string user_event = take(lens[3]);
  std::string meta = take(lens[4]);
  // Names are checked as UTF-8 because they go back out inside JSON frames.
  for (const std::string* field : {&join_ref, &ref, &m.topic, &user_event})
    if (!is_text(*field)) return false;
  if (!join_ref.empty()) m.join_ref = join_ref;
  if (!ref.empty()) m.ref = ref;
  m.event = "broadcast";
  json inner;
  // Encoding 1 means JSON text; any other encoding yields a null payload marked binary.
  if (encoding == 1) {
    if (!json_depth_ok(std::string_view(d).substr(off))) return false;
    inner = json::parse(d.substr(off), nullptr, false);
    if (inner.is_discarded()) return false;
  } else {
    // Raw binary payloads are not relayed.
    inner = nullptr;
  }
  m.payload = {{"type", "broadcast"}, {"event", user_event}, {"payload", inner}};
  if (encoding != 1) m.payload["binary"] = true;
  return true;
}

}  // namespace qb::channel
