#include "hub.hpp"

#include "channel_protocol.hpp"
#include "hosted_quotas.hpp"
#include "ws_session.hpp"
#include "wsframe.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace qb {

namespace net = boost::asio;

void Hub::add(const std::string& topic, const std::shared_ptr<WsSession>& s) {
  std::lock_guard lock(m_);
  topics_[topic][s.get()] = s;
}

void Hub::remove(const std::string& topic, const WsSession* s) {
  std::lock_guard lock(m_);
  auto it = topics_.find(topic);
  if (it == topics_.end()) return;
  it->second.erase(s);
  if (it->second.empty()) topics_.erase(it);
}

std::size_t Hub::members(const std::string& topic) {
  std::lock_guard lock(m_);
  auto it = topics_.find(topic);
  return it == topics_.end() ? 0 : it->second.size();
}

std::shared_ptr<const Broadcast> make_broadcast(const std::string& topic, bool is_private, const std::string& event,
                                                const std::string& payload_json, const WsSession* sender) {
  auto b = std::make_shared<Broadcast>();
  b->topic = topic;
  b->is_private = is_private;
  b->sender = sender;
  b->inner = broadcast_payload(event, payload_json);
  return b;
}

const std::string& Broadcast::frame(int vsn) const {
  int i = vsn == 2 ? 1 : 0;
  std::call_once(made_[i], [&] { frames_[i] = ws::frame(ws::Op::text, broadcast_message(i + 1, topic, inner)); });
  return frames_[i];
}

void Broadcast::prepare(bool v1, bool v2) const {
  if (v1) frame(1);
  if (v2) frame(2);
  std::string().swap(inner);
}

void Hub::publish(const BroadcastBatch& batch) {
  // Kept from one call to the next: a new list for every broadcast to a large
  // class cost more than filling it.
  thread_local std::vector<std::shared_ptr<WsSession>> targets;
  std::vector<bool> sent(batch.size(), false);
  // Channels are independent of each other; each topic's broadcasts reach its
  // members in the batch's order.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (sent[i]) continue;
    BroadcastBatch group;
    for (std::size_t k = i; k < batch.size(); ++k) {
      if (sent[k] || batch[k]->topic != batch[i]->topic) continue;
      group.push_back(batch[k]);
      sent[k] = true;
    }
    {
      std::lock_guard lock(m_);
      auto it = topics_.find(batch[i]->topic);
      if (it == topics_.end()) continue;
      targets.reserve(it->second.size());
      for (auto& [ptr, weak] : it->second)
        if (auto member = weak.lock()) targets.push_back(std::move(member));
    }
    if (quotas && !targets.empty() &&
        !quotas->take_messages(group.size(), targets.size(), std::chrono::steady_clock::now())) {
      auto drop = std::make_shared<Broadcast>();
      drop->topic = batch[i]->topic;
      drop->over_quota = true;
      group = {drop};
    } else {
      bool v1 = false, v2 = false;
      for (auto& member : targets) (member->version() == 2 ? v2 : v1) = true;
      for (auto& b : group) b->prepare(v1, v2);
    }
    // The order is fixed here, in every member's inbox; the sending is shared out
    // to the server's threads in runs, so that a large class costs a handful of
    // turns instead of one per socket.
    constexpr std::size_t kRun = 128;
    auto run = std::make_shared<std::vector<std::shared_ptr<WsSession>>>();
    for (auto& member : targets) {
      if (!member->take(group)) continue;
      if (run->empty()) run->reserve(std::min(kRun, targets.size()));
      run->push_back(std::move(member));
      if (run->size() == kRun) {
        wake_run(std::move(run));
        run = std::make_shared<std::vector<std::shared_ptr<WsSession>>>();
      }
    }
    if (!run->empty()) wake_run(std::move(run));
    // Outside the lock: the last reference to a closed socket removes it from the hub.
    targets.clear();
  }
}

void Hub::wake_run(std::shared_ptr<std::vector<std::shared_ptr<WsSession>>> run) {
  auto& ioc = run->front()->context();
  net::post(ioc, [run = std::move(run)] {
    for (auto& member : *run) member->wake();
  });
}

}  // namespace qb
