/*
 * Keeps per-address limits: token buckets for sign-ups and an admission queue for database work.
 * SignupBudget refills a bucket lazily on each take, from the time elapsed since its last use.
 * AddressGate counts each address's running jobs and queues the overflow. Each done() hands the
 * freed slot to that address's next queued job.
 */
#include "limits.hpp"

#include <algorithm>
#include <cmath>

namespace qb {

long long SignupBudget::take(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(m_);
  // Full buckets hold nothing worth keeping: drop them now and then so that
  // many addresses do not pile up.
  if (++since_sweep_ >= 4096) {
    since_sweep_ = 0;
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      double age = std::chrono::duration<double>(now - it->second.at).count();
      if (it->second.tokens + age * rate_ >= burst_) it = buckets_.erase(it);
      else ++it;
    }
  }
  // A new address starts with a full burst.
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
  Bucket& b = it->second;
  if (!fresh) {
    double elapsed = std::max(0.0, std::chrono::duration<double>(now - b.at).count());
    // Example with burst 600 and rate 10: 0.5 tokens left 2 s ago become 20.5, never more than
    // 600.
    b.tokens = std::min(burst_, b.tokens + elapsed * rate_);
    b.at = now;
  }
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return 0;
  }
  // With 0.2 tokens at rate 10, (1 - 0.2) / 10 = 0.08 s rounds up to 1 second.
  return std::max(1LL, static_cast<long long>(std::ceil((1 - b.tokens) / rate_)));
}

bool AddressGate::submit(const std::string& address, std::size_t bytes, std::function<void()> job, const Runner& run) {
  {
    std::lock_guard lock(m_);
    Entry& e = entries_[address];
    if (e.running >= in_flight_) {
      if (e.queue.size() >= waiting_ || e.bytes + bytes > waiting_bytes_) return false;
      e.queue.push_back({std::move(job), bytes});
      e.bytes += bytes;
      return true;
    }
    ++e.running;
  }
  // Called outside the lock, because a runner that finishes at once and calls done() would
  // otherwise block on m_.
  run(std::move(job));
  return true;
}

void AddressGate::done(const std::string& address, const Runner& run) {
  std::function<void()> next;
  {
    std::lock_guard lock(m_);
    auto it = entries_.find(address);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    if (e.queue.empty()) {
      if (--e.running == 0) entries_.erase(it);
      return;
    }
    // The freed slot goes straight to the next queued job, so running stays the same; the entry is
    // erased only when nothing runs or waits.
    next = std::move(e.queue.front().job);
    e.bytes -= e.queue.front().bytes;
    e.queue.pop_front();
  }
  run(std::move(next));
}

std::size_t AddressGate::running(const std::string& address) {
  std::lock_guard lock(m_);
  auto it = entries_.find(address);
  return it == entries_.end() ? 0 : it->second.running;
}

}  // namespace qb
