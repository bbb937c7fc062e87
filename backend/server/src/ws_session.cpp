#include "ws_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>

#include <chrono>
#include <iostream>

namespace qb {

namespace beast = boost::beast;
namespace net = boost::asio;

namespace {

constexpr std::size_t kMaxFrame = 256 * 1024;
constexpr std::size_t kMaxQueue = 8192;
// What one socket may have waiting to be written. A phone that reads holds
// next to nothing; one that stops reading is let go before it holds much.
constexpr std::size_t kMaxQueueBytes = 4 << 20;
// Close code for a reader too slow for its channel (policy violation).
constexpr std::uint16_t kCloseSlowReader = 1008;

// The frames of one write, seen where they are queued; handing the list
// itself to the write would copy it for every socket on every write.
struct BufferView {
  const net::const_buffer* first;
  const net::const_buffer* last;
  const net::const_buffer* begin() const { return first; }
  const net::const_buffer* end() const { return last; }
};

}  // namespace

WsSession::WsSession(Gateway& gw, Socket&& socket, std::string address, int vsn, std::shared_ptr<void> token)
    : gw_(gw), sock_(std::move(socket)), idle_(sock_.get_executor()), parser_(kMaxFrame), slow_(sock_.get_executor()),
      address_(std::move(address)), vsn_(vsn), token_(std::move(token)) {}

void WsSession::start(const std::string& accept) {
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

bool WsSession::take(const BroadcastBatch& batch) {
  std::lock_guard lock(inbox_m_);
  bool waiting = !inbox_.empty();
  inbox_.insert(inbox_.end(), batch.begin(), batch.end());
  return !waiting;
}

void WsSession::wake() {
  net::dispatch(sock_.get_executor(), [self = shared_from_this()] { self->drain_inbox(); });
}

net::io_context& WsSession::context() {
  // Every socket of this server belongs to its one io_context.
  return static_cast<net::io_context&>(net::query(sock_.get_executor(), net::execution::context));
}

void WsSession::read() {
  sock_.async_read_some(net::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec) return self->closed();
    self->heard_ = true;
    self->events_.clear();
    if (!self->parser_.feed(std::string_view(self->chunk_.data(), n), self->events_)) return self->abort();
    if (n == self->chunk_.size() && n < kLargeRead) self->chunk_.resize(kLargeRead);
    for (auto& e : self->events_) self->backlog_.push_back(std::move(e));
    self->process();
  });
}

// Handles what has arrived, in order. A message that waits for the
// database holds back the rest, and reading, until its answer is in.
void WsSession::process() {
  while (!waiting_ && !closing_ && !backlog_.empty() && sock_.is_open()) {
    ws::Event e = std::move(backlog_.front());
    backlog_.pop_front();
    switch (e.op) {
      case ws::Op::text:
      case ws::Op::binary:
        // Not our protocol: drop the connection without a close handshake.
        if (!on_message(e.data, e.op == ws::Op::binary)) return abort();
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

void WsSession::check_then(std::function<bool()> check, std::function<void(bool allowed, bool failed)> then) {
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
  if (!submit_db_work(gw_, address_, 0, [run = std::move(run), finish] { finish(run()); })) finish({false, true});
}

// Silence for one interval brings a ping; for two, the end of the connection.
void WsSession::watch_idle() {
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

void WsSession::abort() { closed(); }

void WsSession::closed() {
  leave_all();
  idle_.cancel();
  slow_.cancel();
  beast::error_code ignored;
  sock_.close(ignored);
}

void WsSession::send(const std::string& text) { queue_raw(ws::frame(ws::Op::text, text)); }

void WsSession::queue_raw(std::string bytes) { queue_frame(std::make_shared<const std::string>(std::move(bytes))); }

void WsSession::queue_frame(std::shared_ptr<const std::string> frame) {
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
void WsSession::drop_slow_reader() {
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

void WsSession::write_next() {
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
    if (done < bytes) return finish_write(done, n);
    wrote(n);
  }
  if (closing_) shut();
}

void WsSession::finish_write(std::size_t done, std::size_t n) {
  writing_ = true;
  in_write_ = n;
  // batch_ stays as it is until the write completes: nothing else fills it
  // while writing_ is set.
  beast::buffers_suffix<BufferView> rest(BufferView{batch_.data(), batch_.data() + batch_.size()});
  rest.consume(done);
  net::async_write(sock_, rest, [self = shared_from_this(), n](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    self->in_write_ = 0;
    if (ec) return self->write_failed();
    self->wrote(n);
    self->write_next();
  });
}

void WsSession::wrote(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) queued_bytes_ -= queue_[i]->size();
  queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
}

void WsSession::write_failed() {
  queue_.clear();
  queued_bytes_ = 0;
}

void WsSession::shut() {
  beast::error_code ignored;
  sock_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  sock_.close(ignored);
  idle_.cancel();
  slow_.cancel();
}

void WsSession::drain_inbox() {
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

}  // namespace qb
