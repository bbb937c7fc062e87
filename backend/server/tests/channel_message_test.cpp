/*
 * Tests the channel message decoder on both text shapes, version 1 as a JSON object and version 2
 * as a five-element array, and on version 2 binary pushes. A binary push decodes to an event named
 * "broadcast" whose payload carries the pushed event name and its parsed JSON.
 */
#include "channel_message.hpp"

#include <gtest/gtest.h>

using namespace qb::channel;

namespace {

// Builds a binary push header: kind 3, one length byte each for join_ref, ref, topic and event, a
// zero byte, then the payload's encoding byte. The four names and the payload follow the header
// with no separators.
std::string push(const std::string& join_ref, const std::string& ref, const std::string& topic,
                 const std::string& event, unsigned char encoding, const std::string& payload) {
  std::string out = {3,
                     static_cast<char>(join_ref.size()),
                     static_cast<char>(ref.size()),
                     static_cast<char>(topic.size()),
                     static_cast<char>(event.size()),
                     0,
                     static_cast<char>(encoding)};
  return out + join_ref + ref + topic + event + payload;
}

}  // namespace

TEST(ChannelMessage, DecodesBothVersionsOfText) {
  Message m;
  ASSERT_TRUE(
      decode_text(R"({"topic":"realtime:a","event":"phx_join","payload":{"x":1},"ref":5,"join_ref":"2"})", 1, m));
  EXPECT_EQ(m.topic, "realtime:a");
  EXPECT_EQ(m.event, "phx_join");
  EXPECT_EQ(m.ref, "5");
  EXPECT_EQ(m.join_ref, "2");
  EXPECT_EQ(m.payload["x"], 1);
  Message v2;
  ASSERT_TRUE(decode_text(R"([null,"3","phoenix","heartbeat",{}])", 2, v2));
  EXPECT_FALSE(v2.join_ref);
  EXPECT_EQ(v2.ref, "3");
  EXPECT_EQ(v2.topic, "phoenix");
  // Each bad input is refused under both versions: an object without event, a four-element array,
  // text that is not JSON, and a topic that is a number.
  for (const char* bad : {R"({"topic":"t"})", R"([null,"1","t","e"])", "[[[", R"({"topic":1,"event":"e"})"})
    for (int vsn : {1, 2}) EXPECT_FALSE(decode_text(bad, vsn, m)) << bad << " v" << vsn;
}

TEST(ChannelMessage, DecodesABinaryPush) {
  Message m;
  ASSERT_TRUE(decode_binary_push(push("1", "4", "realtime:a", "vote", 1, R"({"id":7})"), 2, m));
  EXPECT_EQ(m.event, "broadcast");
  EXPECT_EQ(m.topic, "realtime:a");
  EXPECT_EQ(m.ref, "4");
  EXPECT_EQ(m.payload["event"], "vote");
  EXPECT_EQ(m.payload["payload"]["id"], 7);
  // The same push is refused when version 1 was negotiated. Cut to 12 bytes (a 7-byte header, "1",
  // "4" and "rea"), the lengths promise more than the data holds.
  EXPECT_FALSE(decode_binary_push(push("1", "4", "realtime:a", "vote", 1, R"({"id":7})"), 1, m));
  EXPECT_FALSE(decode_binary_push(push("1", "4", "realtime:a", "vote", 1, "{").substr(0, 12), 2, m));
}

TEST(ChannelMessage, RefusesAPushWhoseNamesAreNotText) {
  // Each name is written back into a JSON reply, which cannot hold bytes that are not UTF-8.
  const std::string bad = "realt\xadime";
  Message m;
  EXPECT_FALSE(decode_binary_push(push("", "", bad, "blob", 0, "\x01"), 2, m));
  EXPECT_FALSE(decode_binary_push(push("", bad, "realtime:a", "vote", 1, "{}"), 2, m));
  EXPECT_FALSE(decode_binary_push(push(bad, "1", "realtime:a", "vote", 1, "{}"), 2, m));
  EXPECT_FALSE(decode_binary_push(push("", "1", "realtime:a", bad, 1, "{}"), 2, m));
  EXPECT_TRUE(decode_binary_push(push("", "1", "realtime:\xc3\xa9", "vote", 1, "{}"), 2, m));
}
