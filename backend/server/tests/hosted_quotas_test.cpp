/*
 * Tests the hosted plan figures and the rate and slot limits built from them. PerSecond averages
 * takes over time and allows a burst of up to five seconds' worth, and HostedQuotas charges
 * messages against it. Client slots are held by the object admit_client returns and freed when it
 * is reset.
 */
#include "hosted_quotas.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace qb;
using namespace std::chrono;

// Plan names match exactly and case-sensitively. Every plan allows a sign-in burst of 30 and
// refills 30 an hour.
TEST(QuotaPlan, ThePublishedFiguresPerPlan) {
  struct Case {
    const char* name;
    std::size_t clients;
    double messages, joins;
  };
  for (auto c : {Case{"free", 200, 100, 100}, Case{"pro", 500, 500, 500}, Case{"team", 10'000, 2'500, 2'500}}) {
    auto p = quota_plan(c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->clients, c.clients) << c.name;
    EXPECT_EQ(p->messages_per_second, c.messages) << c.name;
    EXPECT_EQ(p->joins_per_second, c.joins) << c.name;
    EXPECT_EQ(p->signin_burst, 30u);
    EXPECT_DOUBLE_EQ(p->signins_per_second * 3600, 30);
  }
  EXPECT_FALSE(quota_plan("enterprise"));
  EXPECT_FALSE(quota_plan("Pro"));
  EXPECT_FALSE(quota_plan(""));
}

TEST(PerSecond, ABusySecondPassesABusyStretchDoesNot) {
  PerSecond p(100);
  auto t0 = PerSecond::Clock::time_point{} + hours(1);
  // At 100 a second the burst allows 500 at once, so 300 fits.
  EXPECT_TRUE(p.take(300, t0)) << "three seconds' worth at once averages under the limit";
  // A steady 60 a second stays within 100 however long it lasts.
  for (int s = 1; s <= 60; ++s) EXPECT_TRUE(p.take(60, t0 + seconds(s))) << s;
  // 150 a second does not: within a few seconds it is refused.
  int refused_at = 0;
  for (int s = 61; s <= 80 && !refused_at; ++s)
    if (!p.take(150, t0 + seconds(s))) refused_at = s;
  EXPECT_GT(refused_at, 61);
  EXPECT_LT(refused_at, 75);
  // 600 exceeds the 500 burst, so it is refused even after a long idle stretch.
  EXPECT_FALSE(p.take(600, t0 + seconds(200))) << "more than the whole average at once never fits";
}

TEST(HostedQuotas, AMessageCountsOnceSentAndOncePerMember) {
  HostedQuotas q(*quota_plan("free"));  // 100 a second: 500 at once at the most
  auto t0 = PerSecond::Clock::time_point{} + hours(1);
  // Each message counts once sent and once per member: 4 × (1 + 98) = 396.
  EXPECT_TRUE(q.take_messages(4, 98, t0));  // 4 x 99 = 396
  EXPECT_FALSE(q.take_messages(1, 104, t0)) << "396 + 105 passes the 500";
  // 1 × (1 + 103) would give 500 more than the limit allows, while 1 × (1 + 102) = 103 brings the
  // total to 499.
  EXPECT_TRUE(q.take_messages(1, 102, t0));  // 396 + 103 = 499
}

TEST(HostedQuotas, ClientSlotsAreHeldUntilReleased) {
  QuotaPlan plan = *quota_plan("free");
  plan.clients = 2;
  HostedQuotas q(plan);
  auto a = q.admit_client();
  auto b = q.admit_client();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(q.admit_client());
  EXPECT_EQ(q.clients(), 2u);
  // Resetting the holder returns its slot, so exactly one more admission then succeeds.
  a.reset();
  auto c = q.admit_client();
  EXPECT_TRUE(c);
  EXPECT_FALSE(q.admit_client());
}
