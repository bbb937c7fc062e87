#pragma once
#include "gateway.hpp"

namespace qb {
Response handle_rest(Gateway& gw, const RequestContext& ctx, std::string_view sub);
// HTTP status for a database error, the way the hosted REST layer maps it.
unsigned status_for_sqlstate(const std::string& state, bool anonymous);
Response pg_error_response(const Request& req, const PgError& e, bool anonymous);
}  // namespace qb
