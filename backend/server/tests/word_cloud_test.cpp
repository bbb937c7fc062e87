#include "word_cloud.hpp"

#include "cloud_cases_json.hpp"

#include <gtest/gtest.h>

using namespace qb;
using nlohmann::json;

// The web apps run the same table: one rule for the screens, the PDF and the e-mail.
TEST(WordCloud, SharedCases) {
  auto cases = json::parse(generated::kCloudCasesJson);
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    std::vector<CloudTerm> expected;
    for (const auto& r : c["ranked"]) expected.push_back({r[0].get<std::string>(), r[1].get<long long>()});
    EXPECT_EQ(cloud_terms(c["answers"]), expected) << c["case"].get<std::string>();
  }
}

TEST(WordCloud, NotAListGivesNothing) {
  EXPECT_TRUE(cloud_terms(json()).empty());
  EXPECT_TRUE(cloud_terms(json::object({{"text", "sun"}, {"count", 1}})).empty());
}
