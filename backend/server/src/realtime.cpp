#include "realtime.hpp"

#include "channel_message.hpp"
#include "clock.hpp"
#include "crypto.hpp"
#include "encoding.hpp"
#include "wsframe.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>

#include <poll.h>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

namespace qb {

namespace beast = boost::beast;
namespace net = boost::asio;
using json = nlohmann::json;

namespace {

constexpr std::size_t kMaxFrame = 256 * 1024;
constexpr std::size_t kMaxQueue = 8192;
// What one socket may have waiting to be written. A phone that reads holds
// next to nothing; one that stops reading is let go before it holds much.
constexpr std::size_t kMaxQueueBytes = 4 << 20;
// Close code for a reader too slow for its channel (policy violation).
constexpr std::uint16_t kCloseSlowReader = 1008;
constexpr std::size_t kMaxJoins = 100;

std::string json_or_null(const std::optional<std::string>& v) { return v ? json(*v).dump() : "null"; }

std::string broadcast_payload(const std::string& event, const std::string& payload_json) {
  return R"({"type":"broadcast","event":)" + json(event).dump() + R"(,"payload":)" + payload_json + "}";
}

// The frames of one write, seen where they are queued; handing the list
// itself to the write would copy it for every socket on every write.
struct BufferView {
  const net::const_buffer* first;
  const net::const_buffer* last;
  const net::const_buffer* begin() const { return first; }
  const net::const_buffer* end() const { return last; }
};

}  // namespace

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  using Socket = beast::tcp_stream::socket_type;

  WsSession(Gateway& gw, Socket&& socket, Peer peer, int vsn, Caller base, std::shared_ptr<void> token)
      : gw_(gw), sock_(std::move(socket)), idle_(sock_.get_executor()), parser_(kMaxFrame), slow_(sock_.get_executor()),
        peer_(std::move(peer)), vsn_(vsn), base_(std::move(base)), token_(std::move(token)) {
    base_.address = peer_.ip;
  }

  ~WsSession() {
    for (auto& [topic, j] : joins_) gw_.hub->remove(topic, this);
  }

  // `accept`: the client's key, already checked.
  void start(const std::string& accept) {
    net::dispatch(sock_.get_executor(), [self = shared_from_this(), accept] {
      // Writes are tried at once and wait for the socket only when its buffer is full.
      beast::error_code ignored;
      self->sock_.non_blocking(true, ignored);
      self->queue_raw(
          "HTTP/1.1 101 Switching Protocols\r\nServer: quillora-backend\r\nUpgrade: websocket\r\n"
          "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
          accept + "\r\n\r\n");
      self->watch_idle();
      self->read();
    });
  }

  int version() const { return vsn_; }

  // Called from any thread: queues the broadcasts in the order given. True when
  // the socket must be woken to send them; broadcasts that arrive while earlier
  // ones still wait are sent in the same turn.
  bool take(const BroadcastBatch& batch) {
    std::lock_guard lock(inbox_m_);
    bool waiting = !inbox_.empty();
    inbox_.insert(inbox_.end(), batch.begin(), batch.end());
    return !waiting;
  }

  // Sends what the inbox holds. On a thread of the server's pool and with the
  // socket idle, this runs at once rather than waiting for a turn of its own.
  void wake() {
    net::dispatch(sock_.get_executor(), [self = shared_from_this()] { self->drain_inbox(); });
  }

  net::io_context& context() {
    // Every socket of this server belongs to its one io_context.
    return static_cast<net::io_context&>(net::query(sock_.get_executor(), net::execution::context));
  }

 private:
  struct Join {
    std::string join_ref;
    bool is_private = false;
    Caller caller;
    std::int64_t exp = 0;  // 0: no token expiry
    bool self = false;
  };

  using Msg = channel::Message;

  void read() {
    sock_.async_read_some(net::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->closed();
      self->heard_ = true;
      self->events_.clear();
      if (!self->parser_.feed(std::string_view(self->chunk_.data(), n), self->events_)) return self->abort();
      for (auto& e : self->events_) self->backlog_.push_back(std::move(e));
      self->process();
    });
  }

  // Handles what has arrived, in order. A message that waits for the
  // database holds back the rest, and reading, until its answer is in.
  void process() {
    while (!waiting_ && !closing_ && !backlog_.empty() && sock_.is_open()) {
      ws::Event e = std::move(backlog_.front());
      backlog_.pop_front();
      switch (e.op) {
        case ws::Op::text:
        case ws::Op::binary:
          // Not our protocol: drop the connection without a close handshake.
          if (!on_frame(e.data, e.op == ws::Op::binary)) return abort();
          break;
        case ws::Op::ping: queue_raw(ws::frame(ws::Op::pong, e.data)); break;
        case ws::Op::close:
          // Echo the status code and end the connection once it is sent.
          // Set first: the echo may be written at once, and the socket shuts behind it.
          closing_ = true;
          queue_raw(ws::frame(ws::Op::close, std::string_view(e.data).substr(0, e.data.size() >= 2 ? 2 : 0)));
          break;
        default: break;
      }
    }
    if (closing_) return leave_all();
    if (!waiting_ && sock_.is_open()) read();
  }

  // `check` runs on the database threads; `then(allowed, failed)` runs back
  // in this socket's turn.
  void check_then(std::function<bool()> check, std::function<void(bool allowed, bool failed)> then) {
    auto run = [check = std::move(check)] {
      std::pair<bool, bool> result{false, false};
      try {
        result.first = check();
      } catch (const std::exception&) {
        result.second = true;
      }
      return result;
    };
    if (!gw_.blocking) {
      auto [allowed, failed] = run();
      return then(allowed, failed);
    }
    waiting_ = true;
    auto finish = [self = shared_from_this(), then](std::pair<bool, bool> result) {
      net::post(self->sock_.get_executor(), [self, result, then] {
        self->waiting_ = false;
        if (!self->sock_.is_open()) return;
        try {
          then(result.first, result.second);
        } catch (const std::exception& e) {
          std::cerr << "realtime: dropped a connection: " << e.what() << "\n";
          return self->abort();
        }
        self->process();
      });
    };
    // Channel checks take the address's share of the database like any request.
    if (!submit_db_work(gw_, peer_.ip, 0, [run = std::move(run), finish] { finish(run()); })) finish({false, true});
  }

  // Silence for one interval brings a ping; for two, the end of the connection.
  void watch_idle() {
    idle_.expires_after(std::chrono::seconds(60));
    idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->sock_.is_open()) return;
      if (!self->heard_) {
        if (self->pinged_) return self->abort();
        self->pinged_ = true;
        self->queue_raw(ws::frame(ws::Op::ping, ""));
      } else {
        self->pinged_ = false;
      }
      self->heard_ = false;
      self->watch_idle();
    });
  }

  void abort() { closed(); }

  void leave_all() {
    for (auto& [topic, j] : joins_) gw_.hub->remove(topic, this);
    joins_.clear();
  }

  void closed() {
    leave_all();
    idle_.cancel();
    slow_.cancel();
    beast::error_code ignored;
    sock_.close(ignored);
  }

  // False closes the socket: the peer does not speak the protocol.
  bool on_frame(const std::string& data, bool binary) {
    Msg m;
    if (!(binary ? channel::decode_binary_push(data, vsn_, m) : channel::decode_text(data, vsn_, m))) return false;
    try {
      handle(m);
    } catch (const std::exception& e) {
      // A message we cannot make sense of ends this connection, not the server.
      std::cerr << "realtime: dropped a connection: " << e.what() << "\n";
      return false;
    }
    return true;
  }

  std::string encode(const std::optional<std::string>& join_ref, const std::optional<std::string>& ref,
                     const std::string& topic, const std::string& event, const std::string& payload_json) {
    if (vsn_ == 2)
      return "[" + json_or_null(join_ref) + "," + json_or_null(ref) + "," + json(topic).dump() + "," +
             json(event).dump() + "," + payload_json + "]";
    return R"({"topic":)" + json(topic).dump() + R"(,"event":)" + json(event).dump() + R"(,"payload":)" + payload_json +
           R"(,"ref":)" + json_or_null(ref) + R"(,"join_ref":)" + json_or_null(join_ref) + "}";
  }

  void reply(const Msg& m, bool ok, const json& response) {
    json p = {{"status", ok ? "ok" : "error"}, {"response", response}};
    send(encode(m.join_ref, m.ref, m.topic, "phx_reply", p.dump()));
  }

  void send(const std::string& text) { queue_raw(ws::frame(ws::Op::text, text)); }

  void queue_raw(std::string bytes) { queue_frame(std::make_shared<const std::string>(std::move(bytes))); }

  // `frame`: ready to go on the wire. Frames queued while a write is under
  // way leave together in the next one.
  void queue_frame(std::shared_ptr<const std::string> frame) {
    if (!sock_.is_open() || dropping_) return;
    if (queue_.size() >= kMaxQueue || queued_bytes_ + frame->size() > kMaxQueueBytes) {
      // A reader this far behind is gone; let the client reconnect and reload.
      return drop_slow_reader();
    }
    queued_bytes_ += frame->size();
    queue_.push_back(std::move(frame));
    if (!writing_ && !holding_) write_next();
  }

  // Lets go of what waits for this socket, says why with a close frame behind
  // the write under way, and ends the connection soon whether or not it reads.
  void drop_slow_reader() {
    dropping_ = true;
    std::size_t keep = writing_ ? in_write_ : 0;
    while (queue_.size() > keep) {
      queued_bytes_ -= queue_.back()->size();
      queue_.pop_back();
    }
    std::string payload{char(kCloseSlowReader >> 8), char(kCloseSlowReader & 0xff)};
    payload += "slow reader";
    auto bye = std::make_shared<const std::string>(ws::frame(ws::Op::close, payload));
    queued_bytes_ += bye->size();
    queue_.push_back(std::move(bye));
    closing_ = true;
    leave_all();
    idle_.cancel();
    slow_.expires_after(std::chrono::seconds(5));
    slow_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->closed();
    });
    if (!writing_) write_next();
  }

  void write_next() {
    // A write takes up to 64 frames and about 1 MiB, so that what a reader
    // that stopped holds in an unfinished write stays small too.
    constexpr std::size_t kMaxBatch = 64, kMaxBatchBytes = 1 << 20;
    while (!queue_.empty()) {
      std::size_t n = 0, bytes = 0;
      batch_.clear();
      while (n < queue_.size() && n < kMaxBatch && (n == 0 || bytes + queue_[n]->size() <= kMaxBatchBytes)) {
        batch_.emplace_back(queue_[n]->data(), queue_[n]->size());
        bytes += queue_[n]->size();
        ++n;
      }
      BufferView frames{batch_.data(), batch_.data() + batch_.size()};
      // Tried at once: a reader that keeps up has room in its send buffer, and a
      // write done here needs no completion handler, which for a broadcast to a
      // large class is most of the work per socket.
      beast::error_code ec;
      std::size_t done = sock_.write_some(frames, ec);
      if (ec == net::error::would_block || ec == net::error::try_again) {
        ec = {};
        done = 0;
      }
      if (ec) return write_failed();
      if (done < bytes) return finish_write(frames, done, n);
      wrote(n);
    }
    if (closing_) shut();
  }

  // The rest of a batch the socket could not take at once.
  void finish_write(BufferView frames, std::size_t done, std::size_t n) {
    writing_ = true;
    in_write_ = n;
    beast::buffers_suffix<BufferView> rest(frames);
    rest.consume(done);
    net::async_write(sock_, rest, [self = shared_from_this(), n](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      self->in_write_ = 0;
      if (ec) return self->write_failed();
      self->wrote(n);
      self->write_next();
    });
  }

  void wrote(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) queued_bytes_ -= queue_[i]->size();
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
  }

  void write_failed() {
    queue_.clear();
    queued_bytes_ = 0;
  }

  void shut() {
    beast::error_code ignored;
    sock_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    sock_.close(ignored);
    idle_.cancel();
    slow_.cancel();
  }

  void drain_inbox() {
    {
      std::lock_guard lock(inbox_m_);
      draining_.swap(inbox_);
    }
    // All of them leave in one write.
    holding_ = true;
    for (auto& b : draining_) on_broadcast(b);
    holding_ = false;
    // Cleared, not released: the two lists take turns and keep their room.
    draining_.clear();
    if (!writing_ && !queue_.empty() && sock_.is_open()) write_next();
  }

  // Ends a join from the server side; the client rejoins with its newest token.
  void drop_join(const std::string& topic, const std::string& reason) {
    auto it = joins_.find(topic);
    if (it == joins_.end()) return;
    std::string join_ref = it->second.join_ref;
    gw_.hub->remove(topic, this);
    joins_.erase(it);
    json sys = {{"status", "error"}, {"message", reason}, {"extension", "system"}, {"channel", topic.substr(9)}};
    send(encode(join_ref, std::nullopt, topic, "system", sys.dump()));
    send(encode(join_ref, join_ref, topic, "phx_error", "{}"));
  }

  void expire_joins() {
    std::int64_t now = now_seconds();
    std::vector<std::string> expired;
    for (auto& [topic, j] : joins_)
      if (j.exp && j.exp <= now) expired.push_back(topic);
    for (auto& t : expired) drop_join(t, "Token has expired");
  }

  void on_broadcast(const std::shared_ptr<const Broadcast>& shared) {
    const Broadcast& b = *shared;
    auto it = joins_.find(b.topic);
    if (it == joins_.end() || it->second.is_private != b.is_private) return;
    if (b.sender == this && !it->second.self) return;
    if (it->second.exp && it->second.exp <= now_seconds()) {
      drop_join(b.topic, "Token has expired");
      return;
    }
    // Every member shares the one encoded frame.
    queue_frame(std::shared_ptr<const std::string>(shared, &b.frame(vsn_)));
  }

  std::string sub_topic(const std::string& topic) { return topic.rfind("realtime:", 0) == 0 ? topic.substr(9) : topic; }

  // Identity for a join or token refresh; nullopt with a reason when refused.
  std::optional<Caller> caller_for(const json& payload, std::string& reason) {
    if (payload.is_object() && payload.contains("access_token") && payload["access_token"].is_string()) {
      std::string token = payload["access_token"].get<std::string>();
      if (!token.empty() && !constant_time_equal(token, gw_.secrets.publishable_key)) {
        auto c = caller_from_token(gw_, token, &reason);
        if (!c) return std::nullopt;
        c->address = peer_.ip;
        return c;
      }
    }
    return base_;
  }

  bool may_read(const Caller& caller, const std::string& topic) {
    if (caller.role == "service_role") return true;
    auto lease = gw_.pool.acquire();
    Conn& c = *lease;
    // A probe row the caller may see only if the policies let it read the
    // topic; the transaction rolls back, so the probe never existed.
    auto results = c.pipeline({
        {"begin", {}},
        {"with probe as (insert into realtime.messages (topic, extension, event, payload, private) "
         "values ($1, 'broadcast', 'join_probe', '{}'::jsonb, true) returning id) "
         "select set_config('quillora.join_probe', id::text, true) from probe",
         {topic}},
        {caller.role == "authenticated" ? "set local role authenticated" : "set local role anon", {}},
        {"select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), "
         "set_config('realtime.topic', $3, true)",
         {caller.claims.dump(), caller.user_id, topic}},
        {"select 1 from realtime.messages where id = current_setting('quillora.join_probe')::uuid", {}},
        {"rollback", {}},
    });
    const Result& seen = results.at(4);
    return seen.rows() == 1;
  }

  bool may_send(const Caller& caller, const std::string& topic, const std::string& event, const json& payload) {
    auto lease = gw_.pool.acquire();
    Conn& c = *lease;
    run_as(gw_, c, caller, "BROADCAST", topic,
           {{"select set_config('realtime.topic', $1, true)", {topic}},
            {"insert into realtime.messages (topic, extension, event, payload, private) "
             "values ($1, 'broadcast', $2, $3::jsonb, true)",
             {topic, event, payload.dump()}}});
    return true;
  }

  void handle(const Msg& m) {
    if (m.topic == "phoenix") {
      if (m.event == "heartbeat") {
        expire_joins();
        reply(m, true, json::object());
      }
      return;
    }
    if (m.event == "phx_join") return on_join(m);
    auto it = joins_.find(m.topic);
    if (it == joins_.end()) {
      if (m.ref) reply(m, false, {{"reason", "unmatched topic"}});
      return;
    }
    Join& join = it->second;
    if (m.event == "phx_leave") {
      gw_.hub->remove(m.topic, this);
      joins_.erase(it);
      reply(m, true, json::object());
      send(encode(m.join_ref, m.ref, m.topic, "phx_close", "{}"));
      return;
    }
    if (m.event == "access_token") {
      std::string reason;
      auto caller = caller_for(m.payload, reason);
      if (!caller) return drop_join(m.topic, reason);
      auto renew = [this, m, caller = *caller](bool allowed, bool failed) {
        auto it = joins_.find(m.topic);
        if (it == joins_.end()) return;
        if (!allowed || failed)
          return drop_join(m.topic, "Unauthorized: You do not have permissions to read from this Channel topic: " +
                                        sub_topic(m.topic));
        it->second.caller = caller;
        it->second.exp = caller.claims.contains("exp") ? caller.claims["exp"].get<std::int64_t>() : 0;
        if (m.ref) reply(m, true, json::object());
      };
      if (!join.is_private) return renew(true, false);
      return check_then([self = shared_from_this(), caller = *caller,
                         topic = sub_topic(m.topic)] { return self->may_read(caller, topic); },
                        std::move(renew));
    }
    if (m.event == "broadcast") {
      if (!m.payload.is_object() || !m.payload.contains("event") || !m.payload["event"].is_string() ||
          m.payload.contains("binary")) {
        if (m.ref) reply(m, false, {{"reason", "a broadcast needs an event name and a JSON payload"}});
        return;
      }
      // Neither app sends on a channel; on a public one anybody could reach
      // everybody else who joined it, so nothing is relayed there.
      if (!join.is_private) {
        if (m.ref) reply(m, false, {{"reason", "Broadcasts from clients are not accepted on public channels"}});
        return;
      }
      if (join.exp && join.exp <= now_seconds()) return drop_join(m.topic, "Token has expired");
      std::string event = m.payload["event"].get<std::string>();
      json inner = m.payload.contains("payload") ? m.payload["payload"] : json::object();
      auto relay = [this, m, is_private = join.is_private, event, payload = inner.dump()](bool allowed, bool failed) {
        if (!allowed || failed) {
          if (m.ref)
            reply(m, false,
                  {{"reason", "Unauthorized: You do not have permissions to write to this Channel topic: " +
                                  sub_topic(m.topic)}});
          return;
        }
        gw_.hub->publish({make_broadcast(m.topic, is_private, event, payload, this)});
        if (m.ref) reply(m, true, json::object());
      };
      return check_then([self = shared_from_this(), caller = join.caller, topic = sub_topic(m.topic), event,
                         inner] { return self->may_send(caller, topic, event, inner); },
                        std::move(relay));
    }
    if (m.event == "presence") {
      if (m.ref) reply(m, false, {{"reason", "Presence is not available on this server"}});
      return;
    }
    if (m.ref) reply(m, true, json::object());
  }

  void on_join(const Msg& m) {
    const json& p = m.payload;
    json config = p.is_object() && p.contains("config") && p["config"].is_object() ? p["config"] : json::object();
    bool is_private = config.value("private", false) == true;
    if (config.contains("postgres_changes") && config["postgres_changes"].is_array() &&
        !config["postgres_changes"].empty()) {
      reply(m, false, {{"reason", "Database change feeds are not available on this server; use broadcasts"}});
      return;
    }
    if (joins_.size() >= kMaxJoins && !joins_.count(m.topic)) {
      reply(m, false, {{"reason", "Too many channels on one connection"}});
      return;
    }
    std::string reason;
    auto caller = caller_for(p, reason);
    if (!caller) {
      reply(m, false, {{"reason", reason}});
      return;
    }
    Join j;
    j.join_ref = m.join_ref.value_or("");
    j.is_private = is_private;
    j.caller = *caller;
    j.exp = caller->claims.contains("exp") && caller->claims["exp"].is_number()
                ? caller->claims["exp"].get<std::int64_t>()
                : 0;
    j.self = config.contains("broadcast") && config["broadcast"].is_object() &&
             config["broadcast"].value("self", false) == true;
    auto admit = [this, m, j = std::move(j)](bool allowed, bool failed) mutable {
      if (failed) return reply(m, false, {{"reason", "Unable to authorise the channel right now"}});
      if (!allowed)
        return reply(m, false,
                     {{"reason", "Unauthorized: You do not have permissions to read from this Channel topic: " +
                                     sub_topic(m.topic)}});
      joins_[m.topic] = std::move(j);
      gw_.hub->add(m.topic, shared_from_this());
      reply(m, true, {{"postgres_changes", json::array()}});
    };
    if (!is_private || caller->role == "service_role") return admit(true, false);
    check_then([self = shared_from_this(), caller = *caller,
                topic = sub_topic(m.topic)] { return self->may_read(caller, topic); },
               std::move(admit));
  }

  Gateway& gw_;
  Socket sock_;
  net::steady_timer idle_;
  ws::Parser parser_;
  std::array<char, 16 * 1024> chunk_;
  std::vector<ws::Event> events_;
  std::deque<ws::Event> backlog_;
  bool heard_ = false, pinged_ = false, closing_ = false, writing_ = false, holding_ = false, waiting_ = false,
       dropping_ = false;
  std::size_t queued_bytes_ = 0, in_write_ = 0;
  net::steady_timer slow_;
  std::vector<net::const_buffer> batch_;
  std::mutex inbox_m_;
  BroadcastBatch inbox_, draining_;
  Peer peer_;
  int vsn_;
  Caller base_;
  std::shared_ptr<void> token_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::map<std::string, Join> joins_;
};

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
  std::call_once(made_[i], [&] {
    frames_[i] = i == 1 ? ws::frame(ws::Op::text, "[null,null," + json(topic).dump() + R"(,"broadcast",)" + inner + "]")
                        : ws::frame(ws::Op::text, R"({"topic":)" + json(topic).dump() +
                                                      R"(,"event":"broadcast","payload":)" + inner +
                                                      R"(,"ref":null,"join_ref":null})");
  });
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
    bool v1 = false, v2 = false;
    for (auto& member : targets) (member->version() == 2 ? v2 : v1) = true;
    for (auto& b : group) b->prepare(v1, v2);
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

bool is_websocket_path(std::string_view path) {
  return path == "/realtime/v1/websocket" || path == "/realtime/v1/websocket/";
}

void accept_websocket(Gateway& gw, beast::tcp_stream stream, Request req, Peer peer,
                      std::shared_ptr<void> connection_token) {
  std::string target(req.target());
  auto q = target.find('?');
  QueryParams query = q == std::string::npos ? QueryParams{} : parse_query(std::string_view(target).substr(q + 1));
  RequestContext ctx{req, peer, target.substr(0, q), query};
  auto refuse = [&](Response res) {
    res.keep_alive(false);
    beast::error_code ec;
    http::write(stream, res, ec);
    stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
  };
  KeyKind kind;
  if (auto err = check_apikey(gw, ctx, kind)) return refuse(std::move(*err));
  std::string vsn = query_value(query, "vsn").value_or("1.0.0");
  if (vsn != "1.0.0" && vsn != "2.0.0")
    return refuse(json_response(req, 400, {{"message", "Unsupported protocol version"}}));
  if (req[http::field::sec_websocket_version] != "13") {
    auto res = json_response(req, 426, {{"message", "Unsupported WebSocket version"}});
    res.set(http::field::sec_websocket_version, "13");
    return refuse(std::move(res));
  }
  std::string_view key = req[http::field::sec_websocket_key];
  if (!ws::valid_client_key(key))
    return refuse(json_response(req, 400, {{"message", "Missing or malformed Sec-WebSocket-Key"}}));
  Caller base;
  if (kind == KeyKind::secret) {
    base.role = "service_role";
    base.claims = {{"role", "service_role"}};
  } else {
    base.claims = {{"role", "anon"}};
  }
  stream.expires_never();
  auto session = std::make_shared<WsSession>(gw, stream.release_socket(), std::move(peer), vsn == "2.0.0" ? 2 : 1,
                                             std::move(base), std::move(connection_token));
  session->start(ws::accept_key(key));
}

void run_broadcast_listener(Gateway& gw, std::atomic<bool>& stop) {
  auto last_cleanup = std::chrono::steady_clock::now() - std::chrono::minutes(10);
  auto last_flush = std::chrono::steady_clock::now();
  while (!stop) {
    try {
      Conn c(gw.cfg.conninfo);
      c.run("listen realtime_broadcast");
      while (!stop) {
        if (std::chrono::steady_clock::now() - last_cleanup > std::chrono::minutes(1)) {
          last_cleanup = std::chrono::steady_clock::now();
          // Partitions for the coming days, as the hosted realtime service keeps them.
          c.exec("select local_platform.keep_message_partitions()");
          c.exec("delete from realtime.messages where inserted_at < now() - interval '5 minutes'");
        }
        // Reaction counts wait here while a question's were sent moments ago;
        // the newest of them goes out once its turn comes.
        if (std::chrono::steady_clock::now() - last_flush >= std::chrono::milliseconds(250)) {
          last_flush = std::chrono::steady_clock::now();
          c.run("select private.flush_reaction_broadcasts()");
        }
        pollfd pfd{PQsocket(c.raw()), POLLIN, 0};
        int rc = ::poll(&pfd, 1, 250);
        if (rc < 0) continue;
        if (!PQconsumeInput(c.raw())) throw PgError("lost the broadcast connection", "08006", "", "");
        std::string ids;
        while (PGnotify* n = PQnotifies(c.raw())) {
          std::string extra = n->extra ? n->extra : "";
          PQfreemem(n);
          bool uuid = extra.size() == 36 && extra.find_first_not_of("0123456789abcdef-") == std::string::npos;
          if (!uuid) continue;
          ids += (ids.empty() ? "" : ",") + extra;
        }
        if (ids.empty()) continue;
        auto r = c.exec(
            "select m.topic, m.event, m.payload::text, m.private "
            "from unnest(('{' || $1 || '}')::uuid[]) with ordinality as n(id, ord) "
            "join realtime.messages m on m.id = n.id where m.extension = 'broadcast' order by n.ord",
            {ids});
        BroadcastBatch batch;
        for (int i = 0; i < r.rows(); ++i) {
          std::string payload = r.null(i, 2) ? "{}" : r.get(i, 2);
          batch.push_back(make_broadcast("realtime:" + r.get(i, 0), r.get(i, 3) == "t", r.get(i, 1), payload));
        }
        gw.hub->publish(batch);
      }
    } catch (const std::exception& e) {
      std::cerr << "realtime: broadcast listener: " << e.what() << "; retrying\n";
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace qb
