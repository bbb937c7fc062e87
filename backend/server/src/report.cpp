#include "report.hpp"

namespace qb {
Response handle_send_report(Gateway&, const RequestContext& ctx) {
  return json_response(ctx.req, 503, {{"error", "not_configured"}});
}
}  // namespace qb
