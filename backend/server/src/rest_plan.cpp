/*
 * Turns a parsed table request and the table's column names from the catalogue into SQL text with
 * bound parameters, without touching the database. plan_table_request puts the column names in a
 * Table, then plan builds the where, select and order fragments through one shared SqlBuilder, so
 * placeholder numbers rise in the order the fragments are built. An unknown column or a malformed
 * body throws Refused from deep inside the helpers, and the single catch in plan_table_request
 * turns it into the PlanError side of the variant. Reads give a JSON-aggregating select, plus an
 * optional count; writes wrap the change in a CTE so every action answers with the same two
 * columns.
 */
#include "rest_plan.hpp"

#include "sql_ident.hpp"

#include <set>
#include <stdexcept>

namespace qb {

namespace {

// Carries a PlanError out of the nested helpers as an exception; it is thrown only in this file
// and caught only in plan_table_request.
struct Refused : std::runtime_error {
  PlanError error;
  explicit Refused(PlanError e) : std::runtime_error(e.message), error(std::move(e)) {}
};

class SqlBuilder {
 public:
  // Appends the value and returns its placeholder: the first call gives $1, the second $2, so the
  // order of calls fixes the numbering in the SQL text.
  std::string param(std::string value) {
    params.emplace_back(std::move(value));
    return "$" + std::to_string(params.size());
  }
  std::vector<Param> params;
};

// Every element is double-quoted, and each quote or backslash inside it gets a backslash before
// it: values x and a"b give {"x","a\"b"}, and an empty list gives {}.
std::string pg_array_literal(const std::vector<std::string>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char ch : values[i]) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  out += '}';
  return out;
}

// The planner's view of a table: its name, for messages, and the set of column names that every
// identifier in the request must belong to.
struct Table {
  std::string name;
  std::set<std::string> columns;

  // A column of the table, quoted; an unknown one is refused as the database would.
  std::string column(const std::string& col) const {
    if (!columns.count(col)) throw Refused({400, "42703", "column " + name + "." + col + " does not exist"});
    return quote_ident(col);
  }
};

// Joins each filter's condition with and, the first one opening with where; no filters give an
// empty string. Values go through the builder, so the placeholders follow filter order.
std::string where_clause(const Table& t, const std::vector<Filter>& filters, SqlBuilder& b) {
  std::string sql;
  for (const auto& f : filters) {
    std::string col = t.column(f.column);
    std::string cond;
    switch (f.op) {
      // Binds no parameter: only null, true and false pass through, and any other value becomes
      // unknown, so no request text reaches the SQL here.
      case FilterOp::is:
        cond = col + " is " +
               (f.value == "null"    ? "null"
                : f.value == "true"  ? "true"
                : f.value == "false" ? "false"
                                     : "unknown");
        break;
      // The whole list becomes one array-literal parameter, so a list of any length uses a single
      // placeholder; values 1 and 2 bind {"1","2"}.
      case FilterOp::in: cond = col + " = any(" + b.param(pg_array_literal(f.values)) + ")"; break;
      default: cond = col + " " + filter_sql_operator(f.op) + " " + b.param(f.value);
    }
    sql += sql.empty() ? " where " : " and ";
    // The parentheses make not apply to the whole condition.
    sql += f.negated ? "not (" + cond + ")" : cond;
  }
  return sql;
}

// An empty list selects every column; a * item passes through unchecked, and aliases are quoted
// like column names.
std::string select_list(const Table& t, const std::vector<SelectItem>& items) {
  if (items.empty()) return "*";
  std::string out;
  for (const auto& it : items) {
    if (!out.empty()) out += ", ";
    if (it.column == "*") {
      out += "*";
      continue;
    }
    out += t.column(it.column);
    if (!it.alias.empty()) out += " as " + quote_ident(it.alias);
  }
  return out;
}

std::string order_clause(const Table& t, const std::vector<OrderTerm>& order) {
  std::string out;
  for (const auto& o : order) {
    out += out.empty() ? " order by " : ", ";
    out += t.column(o.column) + (o.descending ? " desc" : " asc");
    // Unset leaves the database's default null placement; set adds nulls first or nulls last
    // explicitly.
    if (o.nulls_first) out += *o.nulls_first ? " nulls first" : " nulls last";
  }
  return out;
}

std::string column_list(const Table& t, const std::vector<std::string>& names) {
  std::string cols;
  for (const auto& n : names) cols += (cols.empty() ? "" : ", ") + t.column(n);
  return cols;
}

TablePlan plan(const TableRequest& r, const Table& t) {
  const TableQuery& q = r.query;
  bool read = r.action == TableAction::read;
  SqlBuilder b;
  std::string target = "public." + quote_ident(r.table);
  // First, so that its parameters are the first ones: the count shares them.
  std::string where = where_clause(t, q.filters, b);
  // Select and order bind nothing, so for a read this is every parameter; for a write the body's
  // parameter comes after these.
  std::size_t where_params = b.params.size();
  std::string items = select_list(t, q.select);
  std::string order = order_clause(t, q.order);

  TablePlan p;
  if (read) {
    std::string paging;
    std::optional<long long> limit = q.limit;
    // The server cap wins over a larger or missing client limit: with max_rows 100, a limit of 500
    // or none becomes limit 100, while a limit of 20 stays 20.
    if (r.max_rows > 0 && (!limit || *limit > (long long)r.max_rows)) limit = (long long)r.max_rows;
    if (limit) paging += " limit " + std::to_string(*limit);
    if (q.offset) paging += " offset " + std::to_string(*q.offset);
    // The outer query always answers one row: the inner rows as JSON array text, '[]' when none
    // match, and how many rows came back.
    p.rows.sql = "select coalesce(json_agg(_r), '[]')::text, count(*) from (select " + items + " from " + target +
                 where + order + paging + ") _r";
    p.rows.params = b.params;
    if (r.count)
      p.count = Statement{"select count(*) from " + target + where,
                          std::vector<Param>(b.params.begin(), b.params.begin() + std::ptrdiff_t(where_params))};
    return p;
  }

  // Writes return only what was asked for: column rights may cover fewer
  // columns than the table has.
  std::string returning = " returning " + (r.represent ? items : std::string("1"));
  std::string change;
  if (r.action == TableAction::update) {
    // The object's keys name the columns to set, so an empty object has nothing to change.
    if (!r.body.is_object() || r.body.empty())
      throw Refused({400, "PGRST102", "An object with the columns to change was expected"});
    std::vector<std::string> names;
    for (auto& [k, v] : r.body.items()) names.push_back(k);
    std::string cols = column_list(t, names);
    std::string row = b.param(r.body.dump());
    // The body is bound as one JSON parameter after the filters' parameters (with two filters it
    // is $3); json_populate_record turns it into a row of the table's type, and only the named
    // columns are taken from it.
    change = "update " + target + " set (" + cols + ") = (select " + cols +
             " from json_populate_record(null::" + target + ", " + row + "::json))" + where + returning;
  } else if (r.action == TableAction::insert) {
    // A single object becomes a one-element array. Columns come from q.columns, else from the
    // first row's keys, so keys found only in later rows are not inserted.
    nlohmann::json rows = r.body.is_array() ? r.body : nlohmann::json::array({r.body});
    if (rows.empty() || !rows[0].is_object())
      throw Refused({400, "PGRST102", "An object or a list of objects was expected"});
    std::vector<std::string> names = q.columns;
    if (names.empty())
      for (auto& [k, v] : rows[0].items()) names.push_back(k);
    for (auto& row : rows)
      if (!row.is_object()) throw Refused({400, "PGRST102", "All rows must be objects"});
    std::string cols = column_list(t, names);
    std::string data = b.param(rows.dump());
    change = "insert into " + target + " (" + cols + ") select " + cols +
             " from json_populate_recordset(null::" + target + ", " + data + "::json)" + returning;
    // An insert answers 201 instead of the default 200.
    p.ok_status = 201;
  } else if (r.action == TableAction::remove) {
    // With no filters the where fragment is empty and the statement covers every row.
    change = "delete from " + target + where + returning;
  } else {
    throw Refused({405, "PGRST117", "Unsupported HTTP method"});
  }
  // With represent, the returned rows come back as JSON in the requested order; without it the
  // answer is '[]' with only the count of changed rows, which is why returning is just 1.
  p.rows.sql = "with _changed as (" + change + ") select " +
               (r.represent ? "coalesce(json_agg(_r), '[]')::text" : std::string("'[]'")) +
               ", count(*) from (select * from _changed _c" + (r.represent ? order : "") + ") _r";
  p.rows.params = std::move(b.params);
  return p;
}

}  // namespace

// An empty column list is taken to mean there is no such table, answered 404 before any SQL is
// built.
std::variant<TablePlan, PlanError> plan_table_request(const TableRequest& request,
                                                      const std::vector<TableColumn>& columns) {
  if (columns.empty())
    return PlanError{404, "PGRST205", "Could not find the table 'public." + request.table + "' in the schema cache"};
  Table t{request.table, {}};
  for (const auto& c : columns) t.columns.insert(c.name);
  try {
    return plan(request, t);
  } catch (const Refused& e) {
    return e.error;
  }
}

}  // namespace qb
