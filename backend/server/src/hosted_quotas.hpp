#pragma once
// The hosted platform's project quotas, imitated on request, so that a class
// meets them here before it meets them in a school: concurrent realtime
// clients, channel joins and broadcast messages per second (each broadcast
// counts once sent plus once per client it reaches), and anonymous sign-ins
// per address. Refusals carry the platform's codes.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

struct QuotaPlan {
  std::string name;
  std::size_t clients = 0;
  double messages_per_second = 0;
  double joins_per_second = 0;
  // Anonymous sign-ins per address: a burst, then a steady refill.
  std::size_t signin_burst = 30;
  double signins_per_second = 30.0 / 3600.0;
};

// "free", "pro" or "team"; nullopt for anything else.
std::optional<QuotaPlan> quota_plan(std::string_view name);

// The platform's reasons, as a client reads them in a refused join or a
// dropped channel.
inline constexpr std::string_view kTooManyConnections = "too_many_connections: Too many connected users";
inline constexpr std::string_view kTooManyJoins = "too_many_joins: Too many joins per second";
inline constexpr std::string_view kTenantEvents = "tenant_events: Too many messages per second";

// A rate per second averaged over the last few seconds (an exponential
// average with a five-second time constant): the platform measures its
// per-second quotas as an average, so one busy second passes where a busy
// stretch does not. Pure: the caller gives the time.
class PerSecond {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr double kSeconds = 5;
  explicit PerSecond(double limit) : limit_(limit) {}
  // True, and `n` counted, when the average stays within the limit.
  bool take(double n, Clock::time_point now);

 private:
  double limit_, used_ = 0;
  Clock::time_point start_{};
  std::mutex m_;
};

class HostedQuotas {
 public:
  explicit HostedQuotas(QuotaPlan plan)
      : plan_(std::move(plan)), joins_(plan_.joins_per_second), messages_(plan_.messages_per_second) {}
  const QuotaPlan& plan() const { return plan_; }

  // A slot held while a client has channels; null when the project is full.
  std::shared_ptr<void> admit_client();
  bool take_join(PerSecond::Clock::time_point now) { return joins_.take(1, now); }
  // One broadcast of `count` messages to `members` clients.
  bool take_messages(std::size_t count, std::size_t members, PerSecond::Clock::time_point now) {
    return messages_.take(double(count) * double(1 + members), now);
  }
  std::size_t clients() const { return clients_; }

 private:
  QuotaPlan plan_;
  PerSecond joins_, messages_;
  std::atomic<std::size_t> clients_{0};
};

}  // namespace qb
