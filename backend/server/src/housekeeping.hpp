#pragma once
#include "gateway.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

namespace qb {

// The database's upkeep on a connection of its own, each chore at start and
// then at its own period, until `stop` is set:
// - private.housekeeping() every `gw.cfg.housekeeping_interval`: closes expired
//   classes and purges old ones;
// - the partitions of realtime.messages and the removal of old broadcasts,
//   once a minute;
// - the reaction counts held back by a storm, four times a second.
// Failures are logged and retried at the chore's next turn.
void run_housekeeping(Gateway& gw, std::atomic<bool>& stop);

// "60s", "1500ms", "2m" or plain seconds ("30"); nullopt when not a positive duration.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text);

}  // namespace qb
