#pragma once
// Wall-clock time as token expiries count it.
#include <cstdint>

namespace qb {

std::int64_t now_seconds();

}  // namespace qb
