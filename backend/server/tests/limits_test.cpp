#include "limits.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qb;
using namespace std::chrono;

TEST(SignupBudget, BurstThenRefillPerAddress) {
  SignupBudget b(3, 2.0);  // three at once, then two a second
  auto t0 = SignupBudget::Clock::time_point{} + hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b.take("10.0.0.1", t0), 0) << i;
  EXPECT_EQ(b.take("10.0.0.1", t0), 1);  // refused: a second to wait at most
  EXPECT_EQ(b.take("10.0.0.2", t0), 0) << "another address has its own budget";
  EXPECT_EQ(b.take("10.0.0.1", t0 + milliseconds(500)), 0) << "one more after half a second";
  EXPECT_GT(b.take("10.0.0.1", t0 + milliseconds(500)), 0);
  // A long pause fills the bucket only up to the burst.
  auto later = t0 + hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b.take("10.0.0.1", later), 0) << i;
  EXPECT_GT(b.take("10.0.0.1", later), 0);
}

TEST(SignupBudget, SlowRefillAsksForSeveralSeconds) {
  SignupBudget b(1, 0.1);
  auto t0 = SignupBudget::Clock::time_point{} + hours(1);
  EXPECT_EQ(b.take("a", t0), 0);
  EXPECT_EQ(b.take("a", t0), 10);
}

// Jobs are kept instead of run, so the test decides when each one ends.
struct Pool {
  std::vector<std::function<void()>> started;
  AddressGate::Runner runner() {
    return [this](std::function<void()> job) { started.push_back(std::move(job)); };
  }
};

TEST(AddressGate, HoldsEachAddressToItsShareAndKeepsOrder) {
  AddressGate gate(2, 2, 1000);
  Pool pool;
  std::vector<int> ran;
  auto job = [&](int n) { return [&ran, n] { ran.push_back(n); }; };
  struct Step {
    const char* address;
    int n;
    bool admitted;
    std::size_t started;  // jobs handed to the pool so far
  };
  for (const Step& s : std::initializer_list<Step>{{"a", 1, true, 1},
                                                   {"a", 2, true, 2},  // within the share: run at once
                                                   {"a", 3, true, 2},
                                                   {"a", 4, true, 2},     // wait their turn
                                                   {"a", 5, false, 2},    // too many waiting: refused
                                                   {"b", 6, true, 3}}) {  // another address is not held up
    EXPECT_EQ(gate.submit(s.address, 10, job(s.n), pool.runner()), s.admitted) << s.n;
    EXPECT_EQ(pool.started.size(), s.started) << s.n;
  }
  EXPECT_EQ(gate.running("a"), 2u);
  gate.done("a", pool.runner());  // a job of "a" ends: the next in line starts
  gate.done("a", pool.runner());
  ASSERT_EQ(pool.started.size(), 5u);
  for (auto& j : pool.started) j();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 6, 3, 4}));
  gate.done("a", pool.runner());
  gate.done("a", pool.runner());
  gate.done("b", pool.runner());
  EXPECT_EQ(gate.running("a"), 0u);
  EXPECT_EQ(gate.running("b"), 0u);
}

TEST(AddressGate, BytesWaitingAreBounded) {
  AddressGate gate(1, 100, 1000);
  Pool pool;
  EXPECT_TRUE(gate.submit(
      "a", 5000, [] {}, pool.runner()))
      << "a running job's body is not counted";
  EXPECT_TRUE(gate.submit(
      "a", 600, [] {}, pool.runner()));
  EXPECT_FALSE(gate.submit(
      "a", 600, [] {}, pool.runner()));
  EXPECT_TRUE(gate.submit(
      "a", 400, [] {}, pool.runner()));
  gate.done("a", pool.runner());  // the 600-byte one starts and leaves the queue
  EXPECT_TRUE(gate.submit(
      "a", 600, [] {}, pool.runner()));
}
