/*
 * Seconds since the Unix epoch from the system clock, the scale token expiries use.
 */
#include "clock.hpp"

#include <chrono>

namespace qb {

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace qb
