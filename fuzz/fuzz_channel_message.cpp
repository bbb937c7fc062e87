// Messages a client sends on a channel socket, in both protocol versions and
// as a binary broadcast push. Whatever is accepted must be answerable (the
// server writes topic, event and refs back as JSON text in every reply), and
// an accepted message written in the same protocol form decodes to itself.
#include "channel_protocol.hpp"
#include "check.hpp"

#include <string>

using qb::ChannelMsg;
using qb::decode_channel_message;
using json = nlohmann::json;

namespace {

json ref_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

std::string written(const ChannelMsg& m, int vsn) {
  if (vsn == 2) return json::array({ref_json(m.join_ref), ref_json(m.ref), m.topic, m.event, m.payload}).dump();
  json o = {{"topic", m.topic}, {"event", m.event}, {"payload", m.payload}};
  if (m.ref) o["ref"] = *m.ref;
  if (m.join_ref) o["join_ref"] = *m.join_ref;
  return o.dump();
}

bool same(const ChannelMsg& a, const ChannelMsg& b) {
  return a.join_ref == b.join_ref && a.ref == b.ref && a.topic == b.topic && a.event == b.event &&
         a.payload == b.payload;
}

void check(const ChannelMsg& m, int vsn) {
  // What a reply does with the message; text that cannot be written as JSON
  // would fail the reply wherever it is sent from.
  std::string reply;
  try {
    reply = written(m, vsn);
  } catch (const json::exception&) {
    FUZZ_CHECK(!"an accepted message cannot be written back as JSON");
  }
  auto again = decode_channel_message(reply, false, vsn);
  FUZZ_CHECK(again);
  FUZZ_CHECK(same(m, *again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (int vsn : {1, 2})
    if (auto m = decode_channel_message(text, false, vsn)) check(*m, vsn);
  if (auto found = decode_channel_message(text, true, 2)) {
    const ChannelMsg& push = *found;
    FUZZ_CHECK(push.event == "broadcast");
    // The lengths in the header cover no more than the frame holds.
    std::size_t fields = 7;
    for (int i = 1; i <= 5; ++i) fields += static_cast<unsigned char>(text[i]);
    FUZZ_CHECK(fields <= text.size());
    FUZZ_CHECK(push.topic.size() == static_cast<unsigned char>(text[3]));
    check(push, 2);
  }
  FUZZ_CHECK(!decode_channel_message(text, true, 1));
  return 0;
}
