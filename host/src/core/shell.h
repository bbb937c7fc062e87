#pragma once
// The host's view of the desktop shell: windows by label, events to a label,
// and the exit request. The core routines talk only to this, so they run against
// a fake in unit tests.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora::shell {

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status setFocus() = 0;
  virtual Status maximize() = 0;
  virtual Status setTitle(const std::string& title) = 0;
  // nullopt when the state cannot be read.
  virtual std::optional<bool> isMinimized() = 0;
  virtual std::optional<bool> isVisible() = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // nullptr when no window carries that label (never created, or closed).
  virtual Window* window(std::string_view label) = 0;
  // Fails when the event cannot reach a page in that window.
  virtual Status emitTo(std::string_view label, std::string_view event, std::string_view payloadJson) = 0;
  virtual void requestExit(int code) = 0;
};

}  // namespace quillora::shell
