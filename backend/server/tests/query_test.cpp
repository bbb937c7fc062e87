#include "query.hpp"

#include <gtest/gtest.h>

using namespace qb;

TEST(Query, ParsesSelectFiltersOrderAndPaging) {
  auto q = parse_table_query({{"select", "id,body,n:votes_count"},
                              {"session_id", "eq.abc"},
                              {"status", "not.is.null"},
                              {"votes_count", "gte.3"},
                              {"order", "created_at.desc.nullslast,id"},
                              {"limit", "500"},
                              {"offset", "20"}});
  ASSERT_EQ(q.select.size(), 3u);
  EXPECT_EQ(q.select[2].alias, "n");
  EXPECT_EQ(q.select[2].column, "votes_count");
  ASSERT_EQ(q.filters.size(), 3u);
  EXPECT_EQ(q.filters[0].op, FilterOp::eq);
  EXPECT_EQ(q.filters[0].value, "abc");
  EXPECT_TRUE(q.filters[1].negated);
  EXPECT_EQ(q.filters[1].op, FilterOp::is);
  EXPECT_EQ(q.filters[1].value, "null");
  ASSERT_EQ(q.order.size(), 2u);
  EXPECT_TRUE(q.order[0].descending);
  EXPECT_EQ(q.order[0].nulls_first, false);
  EXPECT_FALSE(q.order[1].descending);
  EXPECT_EQ(*q.limit, 500);
  EXPECT_EQ(*q.offset, 20);
}

TEST(Query, ValuesKeepDotsAndQuotesVerbatim) {
  auto f = parse_filter("body", "eq.a.b'; drop table x;--");
  EXPECT_EQ(f.value, "a.b'; drop table x;--");
  auto t = parse_filter("created_at", "gt.2025-03-03T09:05:00.000Z");
  EXPECT_EQ(t.value, "2025-03-03T09:05:00.000Z");
}

TEST(Query, InListsWithQuotesAndCommas) {
  struct Case {
    std::string text;
    std::vector<std::string> values;
  } cases[] = {
      {"(a,b,c)", {"a", "b", "c"}}, {"(\"x,y\",z)", {"x,y", "z"}}, {"(\"q\\\"uote\")", {"q\"uote"}}, {"()", {}},
      {"(single)", {"single"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse_in_list(c.text), c.values) << c.text;
  EXPECT_THROW(parse_in_list("a,b"), QueryError);
  EXPECT_THROW(parse_in_list("(\"open"), QueryError);
}

TEST(Query, RefusesHostileIdentifiersAndUnknownOperators) {
  const std::vector<std::pair<std::string, std::string>> bad[] = {
      {{"select", "id;drop table sessions"}},
      {{"select", "id,\"bo\"\"dy\""}},
      {{"columns", "\"a;b\""}},
      {{"columns", "\"\""}},
      {{"select", "id::text"}},
      {{"select", "body--"}},
      {{"id\" or 1=1 --", "eq.1"}},
      {{"id", "eqq.1"}},
      {{"id", "1"}},
      {{"id", "is.maybe"}},
      {{"order", "id;delete"}},
      {{"order", "id.sideways"}},
      {{"limit", "10;"}},
      {{"limit", "-1"}},
      {{"or", "(id.eq.1,id.eq.2)"}},
  };
  for (auto& params : bad)
    EXPECT_THROW(parse_table_query(params), QueryError) << params[0].first << "=" << params[0].second;
}

TEST(Query, QuotedPlainNamesAreAccepted) {
  auto q = parse_table_query({{"columns", "\"body\",\"tags\""}, {"select", "\"id\""}});
  EXPECT_EQ(q.columns, (std::vector<std::string>{"body", "tags"}));
  EXPECT_EQ(q.select[0].column, "id");
}

TEST(Query, LikePatternsUseTheClientWildcard) {
  auto f = parse_filter("body", "ilike.*cat*");
  EXPECT_EQ(f.op, FilterOp::ilike);
  EXPECT_EQ(f.value, "%cat%");
}

#include "json_depth.hpp"

TEST(JsonDepth, CountsNestingOutsideStrings) {
  EXPECT_TRUE(json_depth_ok(R"({"a":[1,{"b":2}]})", 3));
  EXPECT_FALSE(json_depth_ok(R"({"a":[1,{"b":[2]}]})", 3));
  EXPECT_TRUE(json_depth_ok(R"({"a":"[[[[[[[[[[\"{{{{{"})", 1));
  EXPECT_FALSE(json_depth_ok(std::string(100000, '['), 64));
}
