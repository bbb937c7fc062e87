#pragma once
#include "gateway.hpp"

namespace qb {

// Platform objects, then every migration not yet recorded, each in its own
// transaction and in file-name order.
void prepare_database(const Config& cfg);

// Serves until SIGINT/SIGTERM.
int serve(Gateway& gw);

Response route_request(Gateway& gw, const Request& req, const Peer& peer);

}  // namespace qb
