#pragma once
// Broadcasts the database makes (rows of realtime.messages announced on
// LISTEN realtime_broadcast), fanned out to the sockets joined to their topic.
#include "gateway.hpp"

#include <atomic>

namespace qb {

// Listens until `stop` is set, connecting again after a failure.
void run_broadcast_listener(Gateway& gw, std::atomic<bool>& stop);

}  // namespace qb
