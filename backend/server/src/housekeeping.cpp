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

void run_housekeeping(Gateway& gw, std::atomic<bool>& stop) {
  using clock = std::chrono::steady_clock;
  std::unique_ptr<Conn> conn;
  auto next = clock::now();
  while (!stop) {
    auto now = clock::now();
    if (now >= next) {
      try {
        if (!conn || !conn->healthy()) conn = std::make_unique<Conn>(gw.cfg.conninfo);
        conn->run("select local_platform.upkeep()");
      } catch (const PgError& e) {
        std::cerr << "backend: housekeeping failed (" << e.sqlstate << "): " << e.what() << "\n";
        conn.reset();
      } catch (const std::exception& e) {
        std::cerr << "backend: housekeeping failed: " << e.what() << "\n";
        conn.reset();
      }
      next = clock::now() + gw.cfg.housekeeping_interval;
    }
    // Short naps so that a stopping server is not held up.
    auto nap = std::min<clock::duration>(next - clock::now(), std::chrono::milliseconds(100));
    if (nap > clock::duration::zero()) std::this_thread::sleep_for(nap);
  }
}

}  // namespace qb
