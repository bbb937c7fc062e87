#pragma once
// The plan of a table request: what was asked (the parsed query, the body and
// the preferences) and the table's columns from the catalogue become the
// statements to run with their parameters. Names are checked against the
// catalogue and quoted; every value is a bound parameter. Nothing here touches
// the database.
#include "db.hpp"
#include "query.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qb {

struct TableColumn {
  std::string name, type;
};

enum class TableAction { read, insert, update, remove, unsupported };

struct TableRequest {
  std::string table;  // a plain identifier, in schema public
  TableAction action = TableAction::read;
  TableQuery query;
  nlohmann::json body;       // the row(s) of an insert, the changes of an update
  bool represent = false;    // writes answer with the rows they changed
  bool count = false;        // reads also count every row their filters match
  std::size_t max_rows = 0;  // the most rows a read answers; 0: no cap
};

struct TablePlan {
  // Answers one row: the rows as JSON array text, and how many there are.
  Statement rows;
  // count(*) under the same filters and parameters, when a read asks for it.
  std::optional<Statement> count;
  unsigned ok_status = 200;
};

// A request the plan refuses, in the REST layer's error shape.
struct PlanError {
  unsigned status = 400;
  std::string code, message;
};

// `columns`: the table's, in order; none when there is no such table.
std::variant<TablePlan, PlanError> plan_table_request(const TableRequest& request,
                                                      const std::vector<TableColumn>& columns);

}  // namespace qb
