#include "wsframe.hpp"

#include "client_frame.hpp"

#include <gtest/gtest.h>

using namespace qb::ws;

TEST(WsFrame, AcceptKeyOfTheProtocolExample) {
  EXPECT_EQ(accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_TRUE(valid_client_key("dGhlIHNhbXBsZSBub25jZQ=="));
  for (const char* bad :
       {"", "short==", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZ\r==", "dGhlIHNhbXBsZSBub25jZQ=x"})
    EXPECT_FALSE(valid_client_key(bad)) << bad;
}

TEST(WsFrame, ServerFramesCarryTheLengthInTheRightForm) {
  struct Case {
    std::size_t size;
    std::string head;
  };
  for (const Case& c :
       std::initializer_list<Case>{{0, std::string("\x81\x00", 2)},
                                   {125, "\x81\x7d"},
                                   {126, std::string("\x81\x7e\x00\x7e", 4)},
                                   {65535, "\x81\x7e\xff\xff"},
                                   {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)}}) {
    std::string f = frame(Op::text, std::string(c.size, 'x'));
    EXPECT_EQ(f.size(), c.head.size() + c.size) << c.size;
    EXPECT_EQ(f.substr(0, c.head.size()), c.head) << c.size;
  }
  EXPECT_EQ(frame(Op::pong, "ab"),
            "\x8a\x02"
            "ab");
}

TEST(WsFrame, ParsesMessagesSplitAnywhereAndFragmented) {
  std::string wire = client_frame(0x81, "{\"a\":1}") + client_frame(0x01, "hel") + client_frame(0x89, "p") +
                     client_frame(0x00, "lo ") + client_frame(0x80, "world") +
                     client_frame(0x82, std::string(300, 'b'));
  // Every way of cutting the bytes in two gives the same events.
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    Parser p(1024);
    std::vector<Event> out;
    ASSERT_TRUE(p.feed(std::string_view(wire).substr(0, cut), out)) << cut;
    ASSERT_TRUE(p.feed(std::string_view(wire).substr(cut), out)) << cut;
    ASSERT_EQ(out.size(), 4u) << cut;
    EXPECT_EQ(out[0].op, Op::text);
    EXPECT_EQ(out[0].data, "{\"a\":1}");
    EXPECT_EQ(out[1].op, Op::ping);  // a control frame may come between fragments
    EXPECT_EQ(out[1].data, "p");
    EXPECT_EQ(out[2].op, Op::text);
    EXPECT_EQ(out[2].data, "hello world");
    EXPECT_EQ(out[3].op, Op::binary);
    EXPECT_EQ(out[3].data, std::string(300, 'b'));
  }
}

TEST(WsFrame, RefusesWhatBreaksTheProtocol) {
  std::string unmasked = "\x81\x02{}";
  std::string oversized = client_frame(0x81, std::string(101, 'x'));
  // Declared too large: refused before the bytes arrive.
  std::string announced = std::string("\x81\xff\x00\x00\x00\x00\x10\x00\x00\x00", 10);
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"unmasked", unmasked},
           {"reserved bits", client_frame(0xC1, "x")},
           {"reserved opcode", client_frame(0x83, "x")},
           {"opcode above pong", client_frame(0x8B, "x")},
           {"fragmented ping", client_frame(0x09, "x")},
           {"long ping", client_frame(0x89, std::string(126, 'x'))},
           {"continuation without a start", client_frame(0x80, "x")},
           {"new message inside a fragmented one", client_frame(0x01, "x") + client_frame(0x81, "y")},
           {"over the limit", oversized},
           {"fragments over the limit",
            client_frame(0x01, std::string(60, 'x')) + client_frame(0x80, std::string(41, 'x'))},
           {"announced over the limit", announced},
       }) {
    Parser p(100);
    std::vector<Event> out;
    EXPECT_FALSE(p.feed(c.bytes, out)) << c.name;
  }
  Parser p(100);
  std::vector<Event> out;
  EXPECT_TRUE(p.feed(client_frame(0x81, std::string(100, 'x')), out));
  EXPECT_EQ(out.size(), 1u);
}
