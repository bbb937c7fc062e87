#pragma once
// A key chord, as the global-shortcut routine and the OS layer's listener
// both speak of it.
#include <cstdint>

namespace quillora {

// Modifier bits of a key chord; a chord matches only with exactly these.
enum Modifier : std::uint32_t { kShift = 1, kControlKey = 2, kAlt = 4, kSuper = 8 };

struct Shortcut {
  std::uint32_t modifiers = 0;
  char key = 0;  // the physical key, as an upper-case letter
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

inline constexpr Shortcut kToggleShortcut{kControlKey | kAlt, 'A'};

enum class KeyState { Pressed, Released };

}  // namespace quillora
