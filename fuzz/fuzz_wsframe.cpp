// WebSocket frames as a client sends them. The input is cut into chunks at
// points it chooses itself: the events must not depend on where the wire
// split the bytes, no event carries more than arrived, no message exceeds the
// limit, and a frame built from a payload decodes to exactly that payload.
#include "check.hpp"
#include "client_frame.hpp"
#include "wsframe.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

using namespace qb::ws;

namespace {

constexpr std::size_t kMax = 4096;

struct Run {
  bool ok = true;
  std::vector<Event> events;
};

Run feed_in_chunks(const std::string& wire, const std::vector<std::size_t>& cuts) {
  Parser p(kMax);
  Run r;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    if (!r.ok || at >= wire.size()) break;
    std::size_t n = std::min(cut, wire.size() - at);
    r.ok = p.feed(std::string_view(wire).substr(at, n), r.events);
    at += n;
  }
  if (r.ok && at < wire.size()) r.ok = p.feed(std::string_view(wire).substr(at), r.events);
  return r;
}

bool same_events(const std::vector<Event>& a, const std::vector<Event>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].op != b[i].op || a[i].data != b[i].data) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::size_t> cuts;
  for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n)
    cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 64));
  std::string wire = in.ConsumeRemainingBytesAsString();

  Run whole = feed_in_chunks(wire, {});
  Run pieces = feed_in_chunks(wire, cuts);
  // Where the bytes were split changes nothing, unless the connection broke
  // before the rest arrived (then fewer events came out of the pieces).
  FUZZ_CHECK(whole.ok == pieces.ok);
  if (whole.ok) FUZZ_CHECK(same_events(whole.events, pieces.events));

  std::size_t carried = 0;
  for (const Event& e : whole.events) {
    bool control = e.op == Op::close || e.op == Op::ping || e.op == Op::pong;
    FUZZ_CHECK(control || e.op == Op::text || e.op == Op::binary);
    FUZZ_CHECK(control ? e.data.size() <= 125 : e.data.size() <= kMax);
    carried += e.data.size();
  }
  // Each byte of payload came in on the wire, after a header of six bytes or more.
  FUZZ_CHECK(carried + 6 * whole.events.size() <= wire.size());

  // The same bytes as one payload, framed by a client: they come back whole.
  if (wire.size() <= kMax) {
    std::string mask = wire.size() >= 4 ? wire.substr(0, 4) : std::string("\x01\x02\x03\x04", 4);
    std::string f = client_frame(0x82, wire, mask);
    // And split into two fragments, the second a continuation.
    std::size_t half = wire.size() / 2;
    std::string fragments = client_frame(0x01, wire.substr(0, half), mask) +
                            client_frame(0x80, wire.substr(half), mask);
    Run one = feed_in_chunks(f + fragments, cuts);
    FUZZ_CHECK(one.ok);
    FUZZ_CHECK(one.events.size() == 2);
    FUZZ_CHECK(one.events[0].op == Op::binary && one.events[0].data == wire);
    FUZZ_CHECK(one.events[1].op == Op::text && one.events[1].data == wire);
  }
  return 0;
}
