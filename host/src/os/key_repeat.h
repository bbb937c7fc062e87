#pragma once
// A key held down is one press and one release, whatever the keyboard's
// repeat sends in between.
#include <cstdint>
#include <vector>

namespace quillora::os {

struct RawKeyEvent {
  bool pressed = false;
  std::uint32_t time = 0;   // the server's time stamp
  std::uint16_t state = 0;  // modifier bits
};

// Without XKB's detectable auto-repeat, a repeating key sends a release and a
// press with one time stamp: both are dropped, the key never went up.
inline std::vector<RawKeyEvent> withoutRepeatPairs(const std::vector<RawKeyEvent>& events) {
  std::vector<RawKeyEvent> out;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!events[i].pressed && i + 1 < events.size() && events[i + 1].pressed && events[i + 1].time == events[i].time) {
      ++i;
      continue;
    }
    out.push_back(events[i]);
  }
  return out;
}

class KeyRepeatFilter {
 public:
  // True when the event changes the key's state; a press while the key is
  // already down is a repeat, a release while it is up a leftover.
  bool change(bool pressed) {
    if (pressed == down_) return false;
    down_ = pressed;
    return true;
  }

 private:
  bool down_ = false;
};

}  // namespace quillora::os
