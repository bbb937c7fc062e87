#pragma once
#include "gateway.hpp"

namespace qb {
// nullopt when the path belongs to no served folder.
std::optional<Response> handle_static(Gateway& gw, const RequestContext& ctx);
}  // namespace qb
