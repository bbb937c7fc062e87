#include "housekeeping.hpp"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>
#include <thread>

namespace qb {

std::optional<std::chrono::milliseconds> parse_duration(std::string_view text) {
  long long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || n <= 0) return std::nullopt;
  std::string_view unit(end, text.data() + text.size() - end);
  long long scale;
  if (unit.empty() || unit == "s") scale = 1000;
  else if (unit == "ms") scale = 1;
  else if (unit == "m") scale = 60 * 1000;
  else return std::nullopt;
  if (n > 24LL * 3600 * 1000 / scale) return std::nullopt;  // a day at most
  return std::chrono::milliseconds(n * scale);
}

namespace {

struct Chore {
  const char* what;
  const char* sql;
  std::chrono::steady_clock::duration every;
  std::chrono::steady_clock::time_point next{};
};

}  // namespace

void run_housekeeping(Gateway& gw, std::atomic<bool>& stop) {
  using clock = std::chrono::steady_clock;
  Chore chores[] = {
      // Partitions for the coming days, as the hosted realtime service keeps them.
      {"message partitions", "select local_platform.keep_message_partitions()", std::chrono::minutes(1)},
      {"old messages", "delete from realtime.messages where inserted_at < now() - interval '5 minutes'",
       std::chrono::minutes(1)},
      // The class housekeeping and the removal of students whose classes are gone.
      {"housekeeping", "select local_platform.upkeep()", gw.cfg.housekeeping_interval},
      // Each class's changed counts, batched: the database sends a class at
      // most one batch per interval, so checking often only makes it sooner.
      {"counts flush", "select private.flush_counts()", std::chrono::milliseconds(100)},
  };
  std::unique_ptr<Conn> conn;
  // After a failure the connection is made again, not sooner than a second later.
  auto reconnect_at = clock::now();
  while (!stop) {
    for (auto& chore : chores) {
      auto now = clock::now();
      if (stop || now < chore.next || (!conn && now < reconnect_at)) continue;
      try {
        if (!conn || !conn->healthy()) conn = std::make_unique<Conn>(gw.cfg.conninfo);
        conn->run(chore.sql);
      } catch (const PgError& e) {
        std::cerr << "backend: " << chore.what << " failed (" << e.sqlstate << "): " << e.what() << "\n";
        conn.reset();
      } catch (const std::exception& e) {
        std::cerr << "backend: " << chore.what << " failed: " << e.what() << "\n";
        conn.reset();
      }
      if (!conn) reconnect_at = clock::now() + std::chrono::seconds(1);
      chore.next = clock::now() + chore.every;
    }
    auto next = std::min_element(std::begin(chores), std::end(chores), [](const Chore& a, const Chore& b) {
                  return a.next < b.next;
                })->next;
    if (!conn) next = std::max(next, reconnect_at);
    // Short naps so that a stopping server is not held up.
    auto nap = std::min<clock::duration>(next - clock::now(), std::chrono::milliseconds(100));
    if (nap > clock::duration::zero()) std::this_thread::sleep_for(nap);
  }
}

}  // namespace qb
