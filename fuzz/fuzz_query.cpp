// The table query grammar, from the raw URL query text: whatever it accepts
// names only plain identifiers, and writing an accepted query back out in the
// grammar and reading it again gives the same query.
#include "check.hpp"
#include "encoding.hpp"
#include "query.hpp"

#include <string>
#include <utility>
#include <vector>

using namespace qb;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Maps each operator back to its word in the grammar; every listed enumerator returns, so the
// empty fallback is reached only for a value outside them.
const char* op_name(FilterOp op) {
  switch (op) {
    case FilterOp::eq: return "eq";
    case FilterOp::neq: return "neq";
    case FilterOp::gt: return "gt";
    case FilterOp::gte: return "gte";
    case FilterOp::lt: return "lt";
    case FilterOp::lte: return "lte";
    case FilterOp::like: return "like";
    case FilterOp::ilike: return "ilike";
    case FilterOp::in: return "in";
    case FilterOp::is: return "is";
  }
  return "";
}

// Wraps one in-list value in double quotes, putting a backslash before each quote or backslash,
// e.g. a"b becomes "a\"b".
std::string quoted(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Joins with commas and no trailing comma; an empty vector gives an empty string.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  return out;
}

// Writes the query back as name/value pairs in the grammar: select first, then one pair per filter
// keyed by its column, then order, limit, offset and columns; parts the query leaves empty or
// unset get no pair.
Params written(const TableQuery& q) {
  Params p;
  if (!q.select.empty()) {
    std::vector<std::string> items;
    for (const auto& s : q.select) items.push_back(s.alias.empty() ? s.column : s.alias + ":" + s.column);
    p.emplace_back("select", join(items));
  }
  for (const auto& f : q.filters) {
    // For a negated gt filter with value 5 on column age, this gives "not.gt." and then the pair
    // ("age", "not.gt.5").
    std::string text = std::string(f.negated ? "not." : "") + op_name(f.op) + ".";
    // An in filter writes its value list instead of value, e.g. values x and y give in.("x","y").
    if (f.op == FilterOp::in) {
      std::vector<std::string> values;
      for (const auto& v : f.values) values.push_back(quoted(v));
      text += "(" + join(values) + ")";
    } else {
      text += f.value;
    }
    p.emplace_back(f.column, text);
  }
  if (!q.order.empty()) {
    std::vector<std::string> terms;
    for (const auto& o : q.order) {
      std::string t = o.column + (o.descending ? ".desc" : ".asc");
      // nulls_first is optional: unset writes no suffix, so a descending name column gives
      // "name.desc" and with true "name.desc.nullsfirst".
      if (o.nulls_first) t += *o.nulls_first ? ".nullsfirst" : ".nullslast";
      terms.push_back(t);
    }
    p.emplace_back("order", join(terms));
  }
  if (q.limit) p.emplace_back("limit", std::to_string(*q.limit));
  if (q.offset) p.emplace_back("offset", std::to_string(*q.offset));
  if (!q.columns.empty()) p.emplace_back("columns", join(q.columns));
  return p;
}

// Sizes are compared first, so the loops below index both queries only within range.
bool same(const TableQuery& a, const TableQuery& b) {
  if (a.select.size() != b.select.size() || a.filters.size() != b.filters.size() || a.order.size() != b.order.size())
    return false;
  for (std::size_t i = 0; i < a.select.size(); ++i)
    if (a.select[i].column != b.select[i].column || a.select[i].alias != b.select[i].alias) return false;
  for (std::size_t i = 0; i < a.filters.size(); ++i) {
    const Filter &x = a.filters[i], &y = b.filters[i];
    if (x.column != y.column || x.negated != y.negated || x.op != y.op || x.value != y.value || x.values != y.values)
      return false;
  }
  for (std::size_t i = 0; i < a.order.size(); ++i) {
    const OrderTerm &x = a.order[i], &y = b.order[i];
    if (x.column != y.column || x.descending != y.descending || x.nulls_first != y.nulls_first) return false;
  }
  return a.limit == b.limit && a.offset == b.offset && a.columns == b.columns;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  TableQuery q;
  // parse_query splits the raw text into pairs and parse_table_query reads the grammar; a
  // QueryError is just refused input, not a finding.
  try {
    q = parse_table_query(parse_query(text));
  } catch (const QueryError&) {
    return 0;
  }
  // Names reach SQL as identifiers: each one must be plain.
  for (const auto& s : q.select) {
    FUZZ_CHECK(s.column == "*" || is_plain_identifier(s.column));
    FUZZ_CHECK(s.alias.empty() || is_plain_identifier(s.alias));
  }
  for (const auto& f : q.filters) FUZZ_CHECK(is_plain_identifier(f.column));
  for (const auto& o : q.order) FUZZ_CHECK(is_plain_identifier(o.column));
  for (const auto& c : q.columns) FUZZ_CHECK(is_plain_identifier(c));
  // Limit and offset, when present, are never negative.
  FUZZ_CHECK(!q.limit || *q.limit >= 0);
  FUZZ_CHECK(!q.offset || *q.offset >= 0);

  TableQuery again;
  try {
    // The written pairs must be accepted again; a refusal here is itself a finding.
    again = parse_table_query(written(q));
  } catch (const QueryError&) {
    FUZZ_CHECK(!"an accepted query, written out again, is refused");
  }
  FUZZ_CHECK(same(q, again));
  return 0;
}
