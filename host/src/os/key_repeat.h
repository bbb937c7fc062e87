#pragma once
// A key held down is one press and one release, whatever the keyboard's
// repeat sends in between.

namespace quillora::os {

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
