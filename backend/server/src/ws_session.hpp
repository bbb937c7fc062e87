#pragma once
// One WebSocket connection's transport: reading and parsing frames, pings for
// silent peers, the write queue that gathers frames into one write, and the
// end of a reader too slow for its channels. What the messages mean is left
// to the protocol above (ChannelSession).
#include "gateway.hpp"
#include "hub.hpp"
#include "wsframe.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qb {

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  using Socket = boost::beast::tcp_stream::socket_type;

  // `address`: the client's, whose share of the database threads its checks take.
  WsSession(Gateway& gw, Socket&& socket, std::string address, int vsn, std::shared_ptr<void> token);
  virtual ~WsSession() = default;
  WsSession(const WsSession&) = delete;
  WsSession& operator=(const WsSession&) = delete;

  // `accept`: the client's key, already checked.
  void start(const std::string& accept);

  int version() const { return vsn_; }

  // Called from any thread: queues the broadcasts in the order given. True when
  // the socket must be woken to send them; broadcasts that arrive while earlier
  // ones still wait are sent in the same turn.
  bool take(const BroadcastBatch& batch);

  // Sends what the inbox holds. On a thread of the server's pool and with the
  // socket idle, this runs at once rather than waiting for a turn of its own.
  void wake();

  boost::asio::io_context& context();

 protected:
  // A whole text or binary message, in order; false ends the connection: the
  // peer does not speak the protocol.
  virtual bool on_message(const std::string& data, bool binary) = 0;
  // One broadcast of the inbox, in this socket's turn.
  virtual void on_broadcast(const std::shared_ptr<const Broadcast>& b) = 0;
  // The connection is ending: every channel is left.
  virtual void leave_all() = 0;

  // `text`: one message of the protocol.
  void send(const std::string& text);
  // `frame`: ready to go on the wire. Frames queued while a write is under
  // way leave together in the next one.
  void queue_frame(std::shared_ptr<const std::string> frame);
  // `check` runs on the database threads within the client address's share;
  // `then(allowed, failed)` runs back in this socket's turn. Messages behind
  // it, and reading, wait for the answer.
  void check_then(std::function<bool()> check, std::function<void(bool allowed, bool failed)> then);

  Gateway& gw_;

 private:
  void read();
  void process();
  void watch_idle();
  void abort();
  void closed();
  void queue_raw(std::string bytes);
  void drop_slow_reader();
  void write_next();
  // The rest of a batch the socket could not take at once.
  void finish_write(std::size_t done, std::size_t n);
  void wrote(std::size_t n);
  void write_failed();
  void shut();
  void drain_inbox();

  Socket sock_;
  boost::asio::steady_timer idle_;
  ws::Parser parser_;
  static constexpr std::size_t kSmallRead = 2 * 1024, kLargeRead = 16 * 1024;
  // Small while the peer sends little (most sockets of a class are idle); a
  // read that fills it makes it the full size for the rest of the connection.
  std::vector<char> chunk_ = std::vector<char>(kSmallRead);
  std::vector<ws::Event> events_;
  std::deque<ws::Event> backlog_;
  bool heard_ = false, pinged_ = false, closing_ = false, writing_ = false, holding_ = false, waiting_ = false,
       dropping_ = false;
  std::size_t queued_bytes_ = 0, in_write_ = 0;
  boost::asio::steady_timer slow_;
  std::vector<boost::asio::const_buffer> batch_;
  std::mutex inbox_m_;
  BroadcastBatch inbox_, draining_;
  std::string address_;
  int vsn_;
  std::shared_ptr<void> token_;
  std::deque<std::shared_ptr<const std::string>> queue_;
};

}  // namespace qb
