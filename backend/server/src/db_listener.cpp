/*
 * Keeps a dedicated database connection listening on realtime_broadcast, polls its socket in 250
 * ms slices and collects the message ids carried by notifications. Each wake-up turns the
 * collected ids into one lookup of broadcast rows in realtime.messages and publishes them to the
 * hub as a single batch. Any error drops the connection and, after about a second, starts over.
 */
#include "db_listener.hpp"

#include "hub.hpp"

#include <poll.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace qb {

namespace {

// Notices carry a message id; anything else is not ours.
bool is_uuid(const std::string& s) {
  // Only hex digits and hyphens pass, so the joined ids always form a well-formed array literal in
  // the query.
  return s.size() == 36 && s.find_first_not_of("0123456789abcdef-") == std::string::npos;
}

}  // namespace

void run_broadcast_listener(Gateway& gw, std::atomic<bool>& stop) {
  while (!stop) {
    try {
      Conn c(gw.cfg.conninfo);
      c.run("listen realtime_broadcast");
      while (!stop) {
        // Short waits, so that a stopping server is not held up.
        pollfd pfd{PQsocket(c.raw()), POLLIN, 0};
        int rc = ::poll(&pfd, 1, 250);
        // A failed poll just retries; a timeout still falls through to reading input.
        if (rc < 0) continue;
        if (!PQconsumeInput(c.raw())) throw PgError("lost the broadcast connection", "08006", "", "");
        std::string ids;
        while (PGnotify* n = PQnotifies(c.raw())) {
          std::string extra = n->extra ? n->extra : "";
          PQfreemem(n);
          if (!is_uuid(extra)) continue;
          ids += (ids.empty() ? "" : ",") + extra;
        }
        if (ids.empty()) continue;
        // One query covers all ids; ordinality keeps rows in the order the notifications arrived.
        auto r = c.exec(
            "select m.topic, m.event, m.payload::text, m.private "
            "from unnest(('{' || $1 || '}')::uuid[]) with ordinality as n(id, ord) "
            "join realtime.messages m on m.id = n.id where m.extension = 'broadcast' order by n.ord",
            {ids});
        BroadcastBatch batch;
        for (int i = 0; i < r.rows(); ++i) {
          std::string payload = r.null(i, 2) ? "{}" : r.get(i, 2);
          // The private column arrives as text, where true is "t".
          batch.push_back(make_broadcast("realtime:" + r.get(i, 0), r.get(i, 3) == "t", r.get(i, 1), payload));
        }
        gw.hub->publish(batch);
      }
    } catch (const std::exception& e) {
      std::cerr << "realtime: broadcast listener: " << e.what() << "; retrying\n";
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace qb
