/*
 * Declares the auth endpoint handler the gateway routes requests into.
 */
#pragma once
#include "gateway.hpp"

namespace qb {
Response handle_auth(Gateway& gw, const RequestContext& ctx, std::string_view sub);
}
