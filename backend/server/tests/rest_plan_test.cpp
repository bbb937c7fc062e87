#include "rest_plan.hpp"

#include <gtest/gtest.h>

using namespace qb;
using Params = std::vector<std::pair<std::string, std::string>>;

namespace {

const std::vector<TableColumn> kQuestions = {
    {"id", "uuid"}, {"session_id", "uuid"}, {"body", "text"}, {"status", "text"}, {"votes_count", "integer"}};

struct Ask {
  TableAction action = TableAction::read;
  Params query;
  const char* body = "null";
  bool represent = false;
  bool count = false;
  std::size_t max_rows = 0;
};

TableRequest request(const Ask& a) {
  TableRequest r;
  r.table = "questions";
  r.action = a.action;
  r.query = parse_table_query(a.query);
  r.body = nlohmann::json::parse(a.body);
  r.represent = a.represent;
  r.count = a.count;
  r.max_rows = a.max_rows;
  return r;
}

std::vector<Param> params(std::initializer_list<const char*> values) {
  std::vector<Param> out;
  for (const char* v : values) out.emplace_back(v);
  return out;
}

}  // namespace

TEST(RestPlan, StatementsAndParameters) {
  struct Case {
    const char* name;
    Ask ask;
    std::string sql;
    std::vector<Param> params;
    unsigned status = 200;
  };
  const std::string agg = "select coalesce(json_agg(_r), '[]')::text, count(*) from (select ";
  const std::string target = " from public.\"questions\"";
  for (const Case& c : std::initializer_list<Case>{
           {"every column, no filter", {}, agg + "*" + target + ") _r", {}},
           {"select list with alias, filters, order and paging",
            {TableAction::read,
             {{"select", "id,n:votes_count"},
              {"session_id", "eq.s1"},
              {"status", "not.is.null"},
              {"votes_count", "gte.3"},
              {"order", "votes_count.desc.nullslast,id"},
              {"limit", "10"},
              {"offset", "20"}}},
            agg + "\"id\", \"votes_count\" as \"n\"" + target +
                " where \"session_id\" = $1 and not (\"status\" is null) and \"votes_count\" >= $2"
                " order by \"votes_count\" desc nulls last, \"id\" asc limit 10 offset 20) _r",
            params({"s1", "3"})},
           {"in list becomes one array parameter, quotes escaped",
            {TableAction::read, {{"status", R"(in.(active,"a\"b",c))"}}},
            agg + "*" + target + " where \"status\" = any($1)) _r",
            params({R"({"active","a\"b","c"})"})},
           {"the row cap replaces a missing or larger limit",
            {TableAction::read, {{"limit", "5000"}}, "null", false, false, 1000},
            agg + "*" + target + " limit 1000) _r",
            {}},
           {"a smaller limit stays under the cap",
            {TableAction::read, {{"limit", "7"}}, "null", false, false, 1000},
            agg + "*" + target + " limit 7) _r",
            {}},
           {"insert of one row, minimal",
            {TableAction::insert, {}, R"({"body":"hi","session_id":"s1"})"},
            "with _changed as (insert into public.\"questions\" (\"body\", \"session_id\") select \"body\", "
            "\"session_id\" from json_populate_recordset(null::public.\"questions\", $1::json) returning 1) "
            "select '[]', count(*) from (select * from _changed _c) _r",
            params({R"([{"body":"hi","session_id":"s1"}])"}),
            201},
           {"insert of several rows with ?columns, represented with the select list",
            {TableAction::insert, {{"columns", "body"}, {"select", "id"}}, R"([{"body":"a"},{"body":"b"}])", true},
            "with _changed as (insert into public.\"questions\" (\"body\") select \"body\" from "
            "json_populate_recordset(null::public.\"questions\", $1::json) returning \"id\") "
            "select coalesce(json_agg(_r), '[]')::text, count(*) from (select * from _changed _c) _r",
            params({R"([{"body":"a"},{"body":"b"}])"}),
            201},
           {"update takes its filters first, then the row",
            {TableAction::update, {{"id", "eq.q1"}, {"order", "id"}}, R"({"status":"hidden"})", true},
            "with _changed as (update public.\"questions\" set (\"status\") = (select \"status\" from "
            "json_populate_record(null::public.\"questions\", $2::json)) where \"id\" = $1 returning *) "
            "select coalesce(json_agg(_r), '[]')::text, count(*) from (select * from _changed _c order by \"id\" asc) "
            "_r",
            params({"q1", R"({"status":"hidden"})"})},
           {"delete",
            {TableAction::remove, {{"id", "eq.q1"}}},
            "with _changed as (delete from public.\"questions\" where \"id\" = $1 returning 1) "
            "select '[]', count(*) from (select * from _changed _c) _r",
            params({"q1"})},
       }) {
    auto planned = plan_table_request(request(c.ask), kQuestions);
    ASSERT_TRUE(std::holds_alternative<TablePlan>(planned)) << c.name << ": " << std::get<PlanError>(planned).message;
    const auto& p = std::get<TablePlan>(planned);
    EXPECT_EQ(p.rows.sql, c.sql) << c.name;
    EXPECT_EQ(p.rows.params, c.params) << c.name;
    EXPECT_EQ(p.ok_status, c.status) << c.name;
    EXPECT_FALSE(p.count) << c.name;
  }
}

TEST(RestPlan, CountUsesTheSameFiltersWithoutOrderOrPaging) {
  Ask ask{TableAction::read,
          {{"session_id", "eq.s1"}, {"status", "in.(active,answered)"}, {"order", "id"}, {"limit", "2"}},
          "null",
          false,
          true,
          1000};
  auto planned = plan_table_request(request(ask), kQuestions);
  ASSERT_TRUE(std::holds_alternative<TablePlan>(planned));
  const auto& p = std::get<TablePlan>(planned);
  ASSERT_TRUE(p.count);
  EXPECT_EQ(p.count->sql,
            "select count(*) from public.\"questions\" where \"session_id\" = $1 and \"status\" = any($2)");
  EXPECT_EQ(p.count->params, params({"s1", R"({"active","answered"})"}));
  EXPECT_EQ(p.rows.params, p.count->params);

  // Only reads count: a write asking for it is planned without.
  ask.action = TableAction::remove;
  auto write = plan_table_request(request(ask), kQuestions);
  ASSERT_TRUE(std::holds_alternative<TablePlan>(write));
  EXPECT_FALSE(std::get<TablePlan>(write).count);
}

TEST(RestPlan, RefusesWhatTheCatalogueOrTheBodyDoesNotAllow) {
  struct Case {
    const char* name;
    Ask ask;
    std::vector<TableColumn> columns;
    unsigned status;
    std::string code, message;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"unknown table",
            {},
            {},
            404,
            "PGRST205",
            "Could not find the table 'public.questions' in the schema cache"},
           {"unknown filter column",
            {TableAction::read, {{"secret", "eq.1"}}},
            kQuestions,
            400,
            "42703",
            "column questions.secret does not exist"},
           {"unknown select column",
            {TableAction::read, {{"select", "id,owner"}}},
            kQuestions,
            400,
            "42703",
            "column questions.owner does not exist"},
           {"unknown order column",
            {TableAction::read, {{"order", "rank.desc"}}},
            kQuestions,
            400,
            "42703",
            "column questions.rank does not exist"},
           {"unknown column in an inserted row",
            {TableAction::insert, {}, R"({"body":"x","owner_id":"u"})"},
            kQuestions,
            400,
            "42703",
            "column questions.owner_id does not exist"},
           {"unknown column to change",
            {TableAction::update, {}, R"({"owner_id":"u"})"},
            kQuestions,
            400,
            "42703",
            "column questions.owner_id does not exist"},
           {"empty change",
            {TableAction::update, {}, "{}"},
            kQuestions,
            400,
            "PGRST102",
            "An object with the columns to change was expected"},
           {"change that is not an object",
            {TableAction::update, {}, "[1]"},
            kQuestions,
            400,
            "PGRST102",
            "An object with the columns to change was expected"},
           {"insert of nothing",
            {TableAction::insert, {}, "[]"},
            kQuestions,
            400,
            "PGRST102",
            "An object or a list of objects was expected"},
           {"insert of a mixed list",
            {TableAction::insert, {}, R"([{"body":"a"},2])"},
            kQuestions,
            400,
            "PGRST102",
            "All rows must be objects"},
           {"unsupported method", {TableAction::unsupported}, kQuestions, 405, "PGRST117", "Unsupported HTTP method"},
       }) {
    auto planned = plan_table_request(request(c.ask), c.columns);
    ASSERT_TRUE(std::holds_alternative<PlanError>(planned)) << c.name;
    const auto& e = std::get<PlanError>(planned);
    EXPECT_EQ(e.status, c.status) << c.name;
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
  }
}
