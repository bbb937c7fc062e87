#pragma once
// Per client address limits: how many anonymous sign-ups an address may make,
// and how much of the database one address may hold at a time. A school puts
// a whole class behind one address, so both let a large class through at
// classroom rates and only stop what no class does.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qb {

struct AddressLimits {
  // Sign-ups: a burst the size of a large class, then a steady refill.
  std::size_t signup_burst = 600;
  double signups_per_second = 10;
  // Requests an address may have at the database at once, and how many more
  // may wait behind them (with the bodies they hold) before it is told to
  // slow down.
  std::size_t in_flight = 4;
  std::size_t waiting = 2000;
  std::size_t waiting_bytes = 8 << 20;
};

// A token bucket per address. Pure: the caller gives the time.
class SignupBudget {
 public:
  using Clock = std::chrono::steady_clock;
  SignupBudget(std::size_t burst, double per_second) : burst_(double(burst)), rate_(per_second) {}
  // Zero when one more sign-up may go ahead now (and it is counted), else the
  // whole seconds to wait before the next one would.
  long long take(const std::string& address, Clock::time_point now);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  double burst_, rate_;
  std::mutex m_;
  std::map<std::string, Bucket> buckets_;
  std::size_t since_sweep_ = 0;
};

// Runs work for an address with at most `in_flight` of its jobs running;
// later ones wait their turn in order, up to `waiting` jobs and
// `waiting_bytes`. Other addresses are never held up by one address's queue.
class AddressGate {
 public:
  // `run` starts a job somewhere else (a thread pool); the job must call
  // done(address) when it ends.
  using Runner = std::function<void(std::function<void()>)>;
  AddressGate(std::size_t in_flight, std::size_t waiting, std::size_t waiting_bytes)
      : in_flight_(in_flight), waiting_(waiting), waiting_bytes_(waiting_bytes) {}
  // False, and nothing runs, when the address already has too much waiting.
  bool submit(const std::string& address, std::size_t bytes, std::function<void()> job, const Runner& run);
  void done(const std::string& address, const Runner& run);
  std::size_t running(const std::string& address);

 private:
  struct Waiting {
    std::function<void()> job;
    std::size_t bytes;
  };
  struct Entry {
    std::size_t running = 0, bytes = 0;
    std::deque<Waiting> queue;
  };
  std::size_t in_flight_, waiting_, waiting_bytes_;
  std::mutex m_;
  std::map<std::string, Entry> entries_;
};

}  // namespace qb
