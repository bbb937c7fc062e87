/*
 * Declares one request handler that takes the gateway and the request's context and returns a
 * response.
 */
#pragma once
#include "gateway.hpp"

namespace qb {
Response handle_send_report(Gateway& gw, const RequestContext& ctx);
}
