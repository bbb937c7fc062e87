#pragma once
#include "gateway.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

namespace qb {

// Closes expired classes and purges old ones through private.housekeeping(),
// at start and then every `gw.cfg.housekeeping_interval`, until `stop` is set.
// Failures are logged and retried at the next turn.
void run_housekeeping(Gateway& gw, std::atomic<bool>& stop);

// "60s", "1500ms", "2m" or plain seconds ("30"); nullopt when not a positive duration.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text);

}  // namespace qb
