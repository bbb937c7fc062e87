#pragma once
// Quoting of PostgreSQL identifiers built into statements.
#include <string>
#include <string_view>

namespace qb {

// A PostgreSQL identifier in double quotes.
std::string quote_ident(std::string_view name);

}  // namespace qb
