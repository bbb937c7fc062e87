/*
 * Parses the client's URL query parameters for table requests into a TableQuery: select lists,
 * filters, order, limit, offset and insert columns. Every column and alias name must pass
 * is_plain_identifier, while filter values stay as strings; anything outside the grammar throws
 * QueryError with a message and details. filter_sql_operator then gives the SQL operator text for
 * a parsed filter's op.
 */
#include "query.hpp"

#include "text.hpp"

#include <cctype>

namespace qb {

bool is_plain_identifier(const std::string& name) {
  // At most 63 characters, PostgreSQL's identifier limit; "2x" fails, "x2" passes.
  if (name.empty() || name.size() > 63) return false;
  if (std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

static void require_identifier(const std::string& name, const std::string& where) {
  if (!is_plain_identifier(name))
    throw QueryError("failed to parse " + where, "unexpected identifier \"" + name + "\"");
}

// E.g. "id,name:title" gives item id and item title aliased name; empty text gives no items, which
// TableQuery reads as every column.
std::vector<SelectItem> parse_select(const std::string& text) {
  std::vector<SelectItem> items;
  std::string t = trim(text);
  if (t.empty()) return items;
  std::size_t pos = 0;
  // Using <= makes the part after the last comma count, so a trailing comma leaves an empty part
  // that fails the identifier check.
  while (pos <= t.size()) {
    std::size_t comma = t.find(',', pos);
    if (comma == std::string::npos) comma = t.size();
    std::string part = trim(std::string_view(t).substr(pos, comma - pos));
    SelectItem item;
    std::size_t colon = part.find(':');
    if (colon != std::string::npos) {
      // A colon that starts "::" is a cast, refused before it could be read as an alias.
      if (part.compare(colon, 2, "::") == 0)
        throw QueryError("failed to parse select parameter (" + text + ")", "casts are not supported");
      item.alias = trim(std::string_view(part).substr(0, colon));
      item.column = trim(std::string_view(part).substr(colon + 1));
      require_identifier(item.alias, "select parameter (" + text + ")");
    } else {
      item.column = part;
    }
    // The client quotes names in some lists; a quoted name must still be plain.
    if (item.column.size() > 2 && item.column.front() == '"' && item.column.back() == '"')
      item.column = item.column.substr(1, item.column.size() - 2);
    if (item.column != "*") require_identifier(item.column, "select parameter (" + text + ")");
    if (item.column == "*" && !item.alias.empty())
      throw QueryError("failed to parse select parameter (" + text + ")", "\"*\" cannot have an alias");
    items.push_back(std::move(item));
    pos = comma + 1;
  }
  return items;
}

// "()" gives no values; unquoted values are taken verbatim up to the next comma, while a quoted
// one may hold commas and backslash-escaped characters and must be followed by a comma or the end.
std::vector<std::string> parse_in_list(const std::string& text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')')
    throw QueryError("failed to parse filter (in." + text + ")", "a list in parentheses was expected");
  std::string inner = text.substr(1, text.size() - 2);
  std::vector<std::string> out;
  if (inner.empty()) return out;
  std::size_t i = 0;
  while (true) {
    std::string value;
    if (i < inner.size() && inner[i] == '"') {
      ++i;
      bool closed = false;
      while (i < inner.size()) {
        char c = inner[i];
        if (c == '\\' && i + 1 < inner.size()) {
          value += inner[i + 1];
          i += 2;
        } else if (c == '"') {
          closed = true;
          ++i;
          break;
        } else {
          value += c;
          ++i;
        }
      }
      if (!closed) throw QueryError("failed to parse filter (in." + text + ")", "unterminated quote");
      if (i < inner.size() && inner[i] != ',')
        throw QueryError("failed to parse filter (in." + text + ")", "text after a quoted value");
    } else {
      std::size_t comma = inner.find(',', i);
      if (comma == std::string::npos) comma = inner.size();
      value = inner.substr(i, comma - i);
      i = comma;
    }
    out.push_back(std::move(value));
    if (i >= inner.size()) break;
    ++i;  // the comma
    // A comma at the very end means one more, empty value: "(a,)" gives "a" and "".
    if (i == inner.size()) {
      out.emplace_back();
      break;
    }
  }
  return out;
}

Filter parse_filter(const std::string& column, const std::string& text) {
  require_identifier(column, "filter on (" + column + ")");
  Filter f;
  f.column = column;
  std::string rest = text;
  if (rest.rfind("not.", 0) == 0) {
    f.negated = true;
    rest = rest.substr(4);
  }
  // Only the first dot after an optional not. ends the operator, so "eq.1.5" compares with "1.5".
  std::size_t dot = rest.find('.');
  if (dot == std::string::npos)
    throw QueryError("failed to parse filter (" + text + ")", "an operator and a value were expected");
  std::string op = rest.substr(0, dot);
  std::string value = rest.substr(dot + 1);
  static const std::pair<const char*, FilterOp> ops[] = {
      {"eq", FilterOp::eq},     {"neq", FilterOp::neq},     {"gt", FilterOp::gt}, {"gte", FilterOp::gte},
      {"lt", FilterOp::lt},     {"lte", FilterOp::lte},     {"in", FilterOp::in}, {"is", FilterOp::is},
      {"like", FilterOp::like}, {"ilike", FilterOp::ilike},
  };
  bool known = false;
  for (auto& [name, code] : ops) {
    if (op == name) {
      f.op = code;
      known = true;
    }
  }
  if (!known) throw QueryError("failed to parse filter (" + text + ")", "unknown operator \"" + op + "\"");
  if (f.op == FilterOp::in) {
    f.values = parse_in_list(value);
  } else if (f.op == FilterOp::is) {
    // Lowercased first, so "NULL" is stored as null.
    std::string v = to_lower(value);
    if (v != "null" && v != "true" && v != "false" && v != "unknown")
      throw QueryError("failed to parse filter (" + text + ")", "is takes null, true, false or unknown");
    f.value = v;
  } else {
    if (f.op == FilterOp::like || f.op == FilterOp::ilike) {
      // The client writes "*" for the SQL wildcard.
      for (char& c : value)
        if (c == '*') c = '%';
    }
    f.value = value;
  }
  return f;
}

std::vector<OrderTerm> parse_order(const std::string& text) {
  std::vector<OrderTerm> terms;
  std::size_t pos = 0;
  // Each comma part is split on dots: the first word is the column, later words set direction and
  // null order, the last of a kind winning; "name.desc.nullslast,id" gives two terms, and an empty
  // value or part throws.
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string part = text.substr(pos, comma - pos);
    OrderTerm term;
    std::size_t i = 0;
    int n = 0;
    while (i <= part.size()) {
      std::size_t dot = part.find('.', i);
      if (dot == std::string::npos) dot = part.size();
      std::string word = part.substr(i, dot - i);
      if (n == 0) {
        require_identifier(word, "order parameter (" + text + ")");
        term.column = word;
      } else if (word == "asc") {
        term.descending = false;
      } else if (word == "desc") {
        term.descending = true;
      } else if (word == "nullsfirst") {
        term.nulls_first = true;
      } else if (word == "nullslast") {
        term.nulls_first = false;
      } else {
        throw QueryError("failed to parse order (" + text + ")", "unexpected \"" + word + "\"");
      }
      ++n;
      i = dot + 1;
    }
    terms.push_back(std::move(term));
    pos = comma + 1;
  }
  return terms;
}

static long long parse_count(const std::string& name, const std::string& text) {
  // Twelve digits at most keeps the value far inside long long, so std::stoll cannot overflow;
  // signs and empty text are refused.
  if (text.empty() || text.size() > 12) throw QueryError("failed to parse " + name, "a whole number was expected");
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      throw QueryError("failed to parse " + name, "a whole number was expected");
  return std::stoll(text);
}

// Parameters are read in order: a later select, limit or offset replaces an earlier one, order and
// columns accumulate, and each other key adds a filter on the column of that name.
TableQuery parse_table_query(const std::vector<std::pair<std::string, std::string>>& params) {
  TableQuery q;
  for (const auto& [key, value] : params) {
    if (key == "select") {
      q.select = parse_select(value);
    } else if (key == "order") {
      auto more = parse_order(value);
      q.order.insert(q.order.end(), more.begin(), more.end());
    } else if (key == "limit") {
      q.limit = parse_count("limit", value);
    } else if (key == "offset") {
      q.offset = parse_count("offset", value);
    } else if (key == "columns") {
      for (const auto& item : parse_select(value)) {
        if (item.column == "*" || !item.alias.empty())
          throw QueryError("failed to parse columns parameter", "plain column names were expected");
        q.columns.push_back(item.column);
      }
    } else if (key == "apikey" || key == "on_conflict") {
      continue;
    } else if (key == "or" || key == "and") {
      throw QueryError("logical filters are not supported", key);
    } else {
      q.filters.push_back(parse_filter(key, value));
    }
  }
  return q;
}

const char* filter_sql_operator(FilterOp op) {
  switch (op) {
    case FilterOp::eq: return "=";
    case FilterOp::neq: return "<>";
    case FilterOp::gt: return ">";
    case FilterOp::gte: return ">=";
    case FilterOp::lt: return "<";
    case FilterOp::lte: return "<=";
    case FilterOp::like: return "like";
    case FilterOp::ilike: return "ilike";
    // Negation is not part of this text; Filter::negated carries it.
    case FilterOp::in: return "= any";
    case FilterOp::is: return "is";
  }
  // Reached only for a value outside the enumerators.
  return "=";
}

}  // namespace qb
