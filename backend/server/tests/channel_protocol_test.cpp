/*
 * Table-driven tests of the channel protocol. They cover decoding text frames of both versions and
 * binary pushes into a message with optional refs, refusing malformed input, and encoding replies
 * and broadcasts in the shape of each version. Decoding yields an empty result on any refusal, so
 * each case only checks truthiness or compares the five fields.
 */
#include "channel_protocol.hpp"

#include <gtest/gtest.h>

using namespace qb;
using nlohmann::json;

namespace {

// A version 2 binary push: kind 3, the five lengths, the payload's encoding.
std::string push(const std::string& join_ref, const std::string& ref, const std::string& topic,
                 const std::string& event, unsigned char encoding, const std::string& payload) {
  // Seven header bytes: kind, the four name lengths, a zero byte and the encoding. The lengths are
  // single bytes.
  std::string d{char(3), char(join_ref.size()), char(ref.size()), char(topic.size()), char(event.size()),
                char(0), char(encoding)};
  return d + join_ref + ref + topic + event + payload;
}

}  // namespace

// Each well-formed input must decode to exactly these refs, topic, event and payload.
TEST(ChannelProtocol, DecodesBothVersionsAndBinaryPushes) {
  struct Case {
    const char* name;
    std::string data;
    bool binary;
    int vsn;
    // Absent or null refs decode to nullopt, and numeric refs become strings, so 1 and 2 read back
    // as "1" and "2".
    std::optional<std::string> join_ref, ref;
    std::string topic, event;
    // A missing payload decodes as an empty object. A binary push gets type, event and payload
    // keys, and encoding 0 leaves the payload null and adds binary: true.
    json payload;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"version 1 object",
            R"({"topic":"realtime:a","event":"phx_join","payload":{"x":1},"ref":"2","join_ref":"1"})",
            false,
            1,
            "1",
            "2",
            "realtime:a",
            "phx_join",
            {{"x", 1}}},
           {"version 1 without payload or refs", R"({"topic":"phoenix","event":"heartbeat"})", false, 1, std::nullopt,
            std::nullopt, "phoenix", "heartbeat", json::object()},
           {"version 2 array, numeric refs", R"([1,2,"realtime:a","phx_leave",{}])", false, 2, "1", "2", "realtime:a",
            "phx_leave", json::object()},
           {"version 2 array, null refs", R"([null,null,"phoenix","heartbeat",{}])", false, 2, std::nullopt,
            std::nullopt, "phoenix", "heartbeat", json::object()},
           {"binary push with JSON payload",
            push("1", "3", "realtime:a", "hi", 1, R"({"n":5})"),
            true,
            2,
            "1",
            "3",
            "realtime:a",
            "broadcast",
            {{"type", "broadcast"}, {"event", "hi"}, {"payload", {{"n", 5}}}}},
           {"binary push with raw payload",
            push("", "", "realtime:a", "hi", 0, "\x01\x02"),
            true,
            2,
            std::nullopt,
            std::nullopt,
            "realtime:a",
            "broadcast",
            {{"type", "broadcast"}, {"event", "hi"}, {"payload", nullptr}, {"binary", true}}},
       }) {
    // The result is checked before dereferencing, since every field below reads through it.
    auto m = decode_channel_message(c.data, c.binary, c.vsn);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->join_ref, c.join_ref) << c.name;
    EXPECT_EQ(m->ref, c.ref) << c.name;
    EXPECT_EQ(m->topic, c.topic) << c.name;
    EXPECT_EQ(m->event, c.event) << c.name;
    EXPECT_EQ(m->payload, c.payload) << c.name;
  }
}

// Every case here must decode to nothing.
TEST(ChannelProtocol, RefusesWhatIsNotTheProtocol) {
  struct Case {
    const char* name;
    std::string data;
    bool binary;
    int vsn;
  };
  // The deep case nests 100 arrays to show that a depth limit refuses it. In "lengths beyond the
  // data", eight bytes leave the header and "t" but no event byte.
  for (const Case& c : std::initializer_list<Case>{
           {"not JSON", "{", false, 1},
           {"array in version 1", R"([null,null,"t","e",{}])", false, 1},
           {"object in version 2", R"({"topic":"t","event":"e"})", false, 2},
           {"four elements", R"([null,null,"t","e"])", false, 2},
           {"topic not a string", R"({"topic":1,"event":"e"})", false, 1},
           {"too deep", std::string(100, '[') + std::string(100, ']'), false, 1},
           {"binary in version 1", push("", "", "t", "e", 1, "{}"), true, 1},
           {"binary of another kind", std::string("\x04") + push("", "", "t", "e", 1, "{}").substr(1), true, 2},
           {"lengths beyond the data", push("", "", "t", "e", 1, "").substr(0, 8), true, 2},
           {"binary with bad JSON", push("", "", "t", "e", 1, "{"), true, 2},
           // Each name is written back into a JSON reply, which cannot hold bytes that are not UTF-8.
           {"topic not UTF-8", push("", "", "realt\xadime", "blob", 0, "\x01"), true, 2},
           {"ref not UTF-8", push("", "realt\xadime", "realtime:a", "vote", 1, "{}"), true, 2},
           {"join_ref not UTF-8", push("realt\xadime", "1", "realtime:a", "vote", 1, "{}"), true, 2},
           {"event not UTF-8", push("", "1", "realtime:a", "realt\xadime", 1, "{}"), true, 2},
       })
    EXPECT_FALSE(decode_channel_message(c.data, c.binary, c.vsn)) << c.name;
}

TEST(ChannelProtocol, EncodesEachVersionInItsShape) {
  // In version 2 the array order is join_ref, ref, topic, event, payload, and a nullopt ref is
  // written as null.
  EXPECT_EQ(encode_channel_message(2, "1", std::nullopt, "realtime:a", "phx_close", "{}"),
            R"(["1",null,"realtime:a","phx_close",{}])");
  // In version 1 the object keys come in the order topic, event, payload, ref, join_ref.
  EXPECT_EQ(encode_channel_message(1, "1", "2", "realtime:a", "phx_close", "{}"),
            R"({"topic":"realtime:a","event":"phx_close","payload":{},"ref":"2","join_ref":"1"})");
  ChannelMsg m{"1", "4", "realtime:a", "phx_join", json::object()};
  // With ok false the reply is phx_reply with status "error" and the given response, echoing the
  // request's join_ref and ref. Both sides are parsed so key order does not matter.
  EXPECT_EQ(json::parse(channel_reply(2, m, false, {{"reason", "no"}})),
            json::parse(R"(["1","4","realtime:a","phx_reply",{"status":"error","response":{"reason":"no"}}])"));
  // Broadcasts carry no refs; the client reads type, event and payload from them.
  std::string inner = broadcast_payload("question_upserted", R"({"id":"q"})");
  EXPECT_EQ(
      broadcast_message(2, "realtime:a", inner),
      R"([null,null,"realtime:a","broadcast",{"type":"broadcast","event":"question_upserted","payload":{"id":"q"}}])");
  // Version 1 broadcasts carry explicit null ref and join_ref.
  EXPECT_EQ(json::parse(broadcast_message(1, "realtime:a", inner)),
            json::parse(R"({"topic":"realtime:a","event":"broadcast","ref":null,"join_ref":null,
                            "payload":{"type":"broadcast","event":"question_upserted","payload":{"id":"q"}}})"));
  // The "realtime:" prefix is stripped when present, and a topic without it comes back unchanged.
  EXPECT_EQ(sub_topic("realtime:session:1"), "session:1");
  EXPECT_EQ(sub_topic("session:1"), "session:1");
}

TEST(ChannelProtocol, AcceptsAPushWhoseNamesAreUtf8) {
  // A topic with a valid two-byte UTF-8 character is accepted.
  EXPECT_TRUE(decode_channel_message(push("", "1", "realtime:\xc3\xa9", "vote", 1, "{}"), true, 2));
}
