#pragma once
// A bound on JSON nesting, checked before any parser sees the text.
#include <string_view>

namespace qb {

// JSON text nested no deeper than `max_depth` (arrays and objects), so that
// parsing and printing it cannot exhaust the stack.
bool json_depth_ok(std::string_view text, int max_depth = 64);

}  // namespace qb
