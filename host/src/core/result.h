#pragma once
// A call either succeeds with a value or fails with one plain message text.
#include <optional>
#include <string>
#include <utility>

namespace quillora {

struct Status {
  bool ok = true;
  std::string error;
  static Status success() { return {}; }
  static Status failure(std::string message) { return {false, std::move(message)}; }
};

template <class T>
struct Result {
  std::optional<T> value;
  std::string error;
  static Result success(T v) { return {std::move(v), {}}; }
  static Result failure(std::string message) { return {std::nullopt, std::move(message)}; }
  bool ok() const { return value.has_value(); }
};

}  // namespace quillora
