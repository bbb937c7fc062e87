#include "hosted_quotas.hpp"

#include <cmath>

namespace qb {

std::optional<QuotaPlan> quota_plan(std::string_view name) {
  // The platform's published figures per project.
  if (name == "free") return QuotaPlan{"free", 200, 100, 100};
  if (name == "pro") return QuotaPlan{"pro", 500, 500, 500};
  if (name == "team") return QuotaPlan{"team", 10'000, 2'500, 2'500};
  return std::nullopt;
}

bool PerSecond::take(double n, Clock::time_point now) {
  std::lock_guard lock(m_);
  // used_ holds the decayed count; divided by the time constant it is the rate.
  double elapsed = std::chrono::duration<double>(now - start_).count();
  if (start_ == Clock::time_point{} || elapsed < 0) elapsed = 0;
  used_ *= std::exp(-elapsed / kSeconds);
  start_ = now;
  if ((used_ + n) / kSeconds > limit_) return false;
  used_ += n;
  return true;
}

std::shared_ptr<void> HostedQuotas::admit_client() {
  std::size_t n = clients_.load();
  do {
    if (n >= plan_.clients) return nullptr;
  } while (!clients_.compare_exchange_weak(n, n + 1));
  return std::shared_ptr<void>(static_cast<void*>(this), [this](void*) { --clients_; });
}

}  // namespace qb
