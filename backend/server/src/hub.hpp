#pragma once
// Who has joined which channel, and the broadcasts handed to them: each
// encoded once per protocol version and shared by every member.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qb {

class WsSession;
class HostedQuotas;

struct Broadcast {
  std::string topic;  // channel topic as joined, "realtime:" + name
  bool is_private = true;
  const WsSession* sender = nullptr;  // excluded unless it asked for its own messages
  // The whole WebSocket frame for a protocol version (1 or 2).
  const std::string& frame(int vsn) const;
  // Makes the frames of the versions that will be sent and lets go of the
  // message itself: only frames some member reads are kept, once each.
  void prepare(bool v1, bool v2) const;

  mutable std::string inner;  // the broadcast message: type, event and payload
  // Not a message: the project went over its messages a second, and the
  // members' joins of `topic` end as the platform ends them.
  bool over_quota = false;

 private:
  mutable std::once_flag made_[2];
  mutable std::string frames_[2];
};

using BroadcastBatch = std::vector<std::shared_ptr<const Broadcast>>;

// A broadcast framed for both protocol versions. payload_json: the event's
// payload as JSON text.
std::shared_ptr<const Broadcast> make_broadcast(const std::string& topic, bool is_private, const std::string& event,
                                                const std::string& payload_json, const WsSession* sender = nullptr);

class Hub {
 public:
  void add(const std::string& topic, const std::shared_ptr<WsSession>& s);
  void remove(const std::string& topic, const WsSession* s);
  // Each member is handed every broadcast of the batch it should get at once,
  // in the batch's order, so that they leave in one write.
  void publish(const BroadcastBatch& batch);
  std::size_t members(const std::string& topic);
  // Counted against when set: a broadcast past the quota is not delivered.
  HostedQuotas* quotas = nullptr;

 private:
  // Sends the inboxes of `run`'s members on one of the server's threads.
  static void wake_run(std::shared_ptr<std::vector<std::shared_ptr<WsSession>>> run);

  std::mutex m_;
  std::unordered_map<std::string, std::unordered_map<const WsSession*, std::weak_ptr<WsSession>>> topics_;
};

}  // namespace qb
