#pragma once
// The table query grammar that the client library writes into URLs:
// select lists, column filters, order, limit and offset.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qb {

struct QueryError : std::runtime_error {
  std::string details;
  QueryError(const std::string& message, std::string details_)
      : std::runtime_error(message), details(std::move(details_)) {}
};

struct SelectItem {
  std::string column;  // "*" for every column
  std::string alias;   // empty: the column's own name
};

enum class FilterOp { eq, neq, gt, gte, lt, lte, like, ilike, in, is };

struct Filter {
  std::string column;
  bool negated = false;
  FilterOp op = FilterOp::eq;
  std::string value;                // every operator but `in`; for `is`: null|true|false|unknown
  std::vector<std::string> values;  // `in`
};

struct OrderTerm {
  std::string column;
  bool descending = false;
  std::optional<bool> nulls_first;
};

struct TableQuery {
  std::vector<SelectItem> select;  // empty means "*"
  std::vector<Filter> filters;
  std::vector<OrderTerm> order;
  std::optional<long long> limit;
  std::optional<long long> offset;
  std::vector<std::string> columns;  // ?columns= for inserts
};

// Throws QueryError on anything outside the grammar.
TableQuery parse_table_query(const std::vector<std::pair<std::string, std::string>>& params);
std::vector<SelectItem> parse_select(const std::string& text);
Filter parse_filter(const std::string& column, const std::string& text);
std::vector<OrderTerm> parse_order(const std::string& text);
std::vector<std::string> parse_in_list(const std::string& text);

// Plain identifiers only: letters, digits, underscore; not starting with a digit.
bool is_plain_identifier(const std::string& name);

const char* filter_sql_operator(FilterOp op);

}  // namespace qb
