/*
 * Runs the HTTP server: database set-up before start, request routing, per-address connection
 * limits and the connection loop. serve builds the Hub and wires it into the Gateway, starts a
 * Listener, a thread pool for work that waits on the database and two background threads, then
 * runs the io_context until SIGINT or SIGTERM. Each accepted socket takes a ConnectionLimiter
 * token and becomes an HttpSession, which reads one request at a time, hands WebSocket upgrades on
 * known paths to accept_websocket, and otherwise answers through route_request, on the blocking
 * pool when there is one. Shutdown joins the I/O threads, the pool, then the background threads,
 * before the hub is cleared.
 */
#include "server.hpp"

#include "auth.hpp"
#include "channel_session.hpp"
#include "db_listener.hpp"
#include "encoding.hpp"
#include "housekeeping.hpp"
#include "hub.hpp"
#include "report.hpp"
#include "rest.hpp"
#include "static_files.hpp"

#include <boost/asio.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace qb {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
namespace fs = std::filesystem;

// Reads the whole file in binary mode; a file that cannot be opened throws with its path.
static std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs bootstrap.sql in one transaction, then each .sql migration not yet recorded in
// schema_migrations, in file-name order. Each migration runs in its own transaction together with
// its history row, so a failed one leaves neither its changes nor its record.
void prepare_database(const Config& cfg) {
  Conn c(cfg.conninfo);
  // One server at a time runs the set-up.
  c.run("select pg_advisory_lock(54321)");
  try {
    c.run("begin");
    c.run(slurp(fs::path(cfg.root) / "backend/server/sql/bootstrap.sql"));
    c.run("commit");
    std::vector<fs::path> files;
    fs::path dir = fs::path(cfg.root) / "backend/supabase/migrations";
    if (fs::is_directory(dir))
      for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path());
    // Paths sort as text, so versions of equal width come in order: 001_init.sql before
    // 002_users.sql.
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
      // The history the hosted migration tool keeps: "<version>_<name>.sql".
      std::string file = f.filename().string();
      std::string stem = f.stem().string();
      auto cut = stem.find('_');
      std::string version = stem.substr(0, cut);
      // A stem without an underscore is all version and gets an empty name.
      std::string name = cut == std::string::npos ? "" : stem.substr(cut + 1);
      if (c.exec("select 1 from supabase_migrations.schema_migrations where version = $1", {version}).rows()) continue;
      c.run("begin");
      try {
        c.run(slurp(f));
        c.exec("insert into supabase_migrations.schema_migrations (version, name) values ($1, $2)", {version, name});
        c.run("commit");
      } catch (const PgError& e) {
        // The failed migration's transaction is undone here; the outer catch then releases the
        // lock and rethrows with the file name.
        c.run("rollback");
        throw std::runtime_error("migration " + file + " failed: " + e.what());
      }
      std::cerr << "backend: applied migration " << file << "\n";
    }
  } catch (...) {
    // There may be no transaction open by now; any error from this rollback is ignored so that the
    // lock is still released and the first error rethrown.
    try {
      c.run("rollback");
    } catch (...) {
    }
    c.run("select pg_advisory_unlock(54321)");
    throw;
  }
  c.run("select pg_advisory_unlock(54321)");
}

// Splits the target at the first ? into path and parsed query, then dispatches on path prefixes;
// the part after /auth/v1/ or /rest/v1/ (9 characters) goes to its handler. OPTIONS always gets an
// empty 204 before any routing.
Response route_request(Gateway& gw, const Request& req, const Peer& peer) {
  std::string target(req.target());
  auto q = target.find('?');
  RequestContext ctx{req, peer, target.substr(0, q),
                     q == std::string::npos ? QueryParams{} : parse_query(std::string_view(target).substr(q + 1))};
  try {
    if (req.method() == http::verb::options) return empty_response(req, 204);
    const std::string& path = ctx.path;
    if (path.rfind("/auth/v1/", 0) == 0) return handle_auth(gw, ctx, std::string_view(path).substr(9));
    if (path.rfind("/rest/v1/", 0) == 0) return handle_rest(gw, ctx, std::string_view(path).substr(9));
    if (path == "/api/send-report") {
      if (req.method() != http::verb::post) return json_response(req, 405, {{"error", "method_not_allowed"}});
      return handle_send_report(gw, ctx);
    }
    if (path == "/local/v1/student-url") {
      if (req.method() != http::verb::get) return json_response(req, 405, {{"error", "method_not_allowed"}});
      // Falls back to public_url when no student address was chosen.
      return json_response(req, 200, {{"studentUrl", gw.student_url.empty() ? gw.public_url : gw.student_url}});
    }
    if (path.rfind("/realtime/", 0) == 0)
      return json_response(req, 426, {{"message", "Upgrade to a WebSocket connection"}});
    // Static files come after every API path, so they can never shadow one.
    if (auto res = handle_static(gw, ctx)) return std::move(*res);
    return json_response(req, 404, {{"message", "Not found"}});
  } catch (const PgError& e) {
    std::cerr << "backend: database error on " << req.method_string() << " " << ctx.path << ": " << e.sqlstate << "\n";
    return json_response(
        req, 503, {{"code", e.sqlstate}, {"message", "database unavailable"}, {"details", nullptr}, {"hint", nullptr}});
  } catch (const std::exception& e) {
    std::cerr << "backend: error on " << req.method_string() << " " << ctx.path << ": " << e.what() << "\n";
    return json_response(req, 500, {{"message", "Internal error"}});
  }
}

namespace {

// Compares against the full target, query included.
bool uses_database(std::string_view target) {
  for (std::string_view prefix : {"/auth/v1/", "/rest/v1/", "/api/"})
    if (target.substr(0, prefix.size()) == prefix) return true;
  return false;
}

// Counts open connections for each IP text; an entry is erased when it drops to zero, so the map
// holds only addresses with live connections. It must be owned by a shared_ptr, since admit calls
// shared_from_this.
class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
 public:
  explicit ConnectionLimiter(std::size_t max) : max_(max) {}
  // A token that holds the slot while the connection lives; null when full.
  // It keeps the limiter alive: connections may end after the listener.
  std::shared_ptr<void> admit(const std::string& ip) {
    std::lock_guard lock(m_);
    auto& n = counts_[ip];
    if (n >= max_) return nullptr;
    ++n;
    // The deleter only releases the slot; it never deletes the limiter. The captured self keeps
    // the limiter alive until the last token goes.
    return std::shared_ptr<void>(static_cast<void*>(this),
                                 [self = shared_from_this(), ip](void*) { self->release(ip); });
  }

 private:
  void release(const std::string& ip) {
    std::lock_guard lock(m_);
    if (--counts_[ip] == 0) counts_.erase(ip);
  }
  std::size_t max_;
  std::mutex m_;
  std::map<std::string, std::size_t> counts_;
};

// One per accepted connection, kept alive by the shared_ptr every pending handler captures: it
// reads a request, writes the answer and reads again while keep-alive holds. Its limiter token
// lives as long as the session, and a copy goes to accept_websocket on an upgrade.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Gateway& gw, tcp::socket&& socket, Peer peer, std::shared_ptr<void> token)
      : gw_(gw), stream_(std::move(socket)), peer_(std::move(peer)), token_(std::move(token)) {}

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    // A fresh parser for each request; the 60-second expiry covers the whole read, headers and
    // body.
    parser_.emplace();
    parser_->body_limit(gw_.cfg.max_body);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buf_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream) return close();
    if (ec == http::error::body_limit) {
      // The headers were parsed, so the request still carries its version for the 413; keep-alive
      // is turned off so that write lingers and then ends the connection.
      Request req = parser_->release();
      req.keep_alive(false);
      return write(json_response(
          req, 413, {{"code", "PGRST413"}, {"message", "Payload too large"}, {"details", nullptr}, {"hint", nullptr}}));
    }
    if (ec == http::error::header_limit) {
      // No usable request exists, so a bare HTTP/1.1 one serves to shape the answer.
      Request req;
      req.version(11);
      req.keep_alive(false);
      return write(json_response(req, 431, {{"message", "Request header fields too large"}}));
    }
    if (ec) return close();
    Request req = parser_->release();
    if (beast::websocket::is_upgrade(req)) {
      std::string target(req.target());
      std::string path = target.substr(0, target.find('?'));
      if (is_websocket_path(path)) {
        accept_websocket(gw_, std::move(stream_), std::move(req), peer_, token_);
        return;
      }
    }
    // Without a blocking pool the request is answered on the I/O thread itself.
    if (!gw_.blocking) return write(route_request(gw_, req, peer_));
    auto shared = std::make_shared<Request>(std::move(req));
    auto job = [self = shared_from_this(), shared] {
      auto res = std::make_shared<Response>(route_request(self->gw_, *shared, self->peer_));
      // The answer is posted back to the connection's executor, so the write runs on its strand
      // rather than on the pool thread.
      net::post(self->stream_.get_executor(), [self, res] { self->write(std::move(*res)); });
    };
    // Files never wait on the database, so they need no share of it.
    if (!uses_database(shared->target())) return net::post(*gw_.blocking, std::move(job));
    // When submit_db_work refuses the job, the too_many_requests answer is written at once
    // instead.
    if (!submit_db_work(gw_, peer_.ip, shared->body().size(), std::move(job))) write(too_many_requests(*shared, 1));
  }

  void write(Response res) {
    auto shared = std::make_shared<Response>(std::move(res));
    // Read before the response is handed to async_write, so the handler knows whether to read
    // again.
    bool keep = shared->keep_alive();
    http::async_write(stream_, *shared, [self = shared_from_this(), shared, keep](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!keep) return self->linger();
      self->read();
    });
  }

  void close() {
    beast::error_code ec;
    // Only the send side is shut down; the socket itself closes when the last handler lets go of
    // the session.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  // After an answer that ends the connection early (a body too large), the
  // client may still be sending. Closing with its bytes unread would reset the
  // connection and could destroy the answer before the client reads it; so
  // the rest is read and dropped for a while first.
  void linger() {
    close();
    stream_.expires_after(std::chrono::seconds(5));
    drain_.resize(16 * 1024);
    drain_more(0);
  }

  void drain_more(std::size_t total) {
    stream_.async_read_some(net::buffer(drain_),
                            [self = shared_from_this(), total](beast::error_code ec, std::size_t n) {
                              // At most a few bodies' worth: a client that keeps sending after that is cut off.
                              if (ec || total + n > (std::size_t(16) << 20)) {
                                beast::error_code ignored;
                                self->stream_.socket().close(ignored);
                                return;
                              }
                              self->drain_more(total + n);
                            });
  }

  Gateway& gw_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Peer peer_;
  std::shared_ptr<void> token_;
  std::vector<char> drain_;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(Gateway& gw, net::io_context& ioc, tcp::endpoint ep)
      : gw_(gw), ioc_(ioc), acceptor_(net::make_strand(ioc)),
        limiter_(std::make_shared<ConnectionLimiter>(gw.cfg.max_connections_per_ip)) {
    // reuse_address lets a restarted server bind while the old connections are still in TIME_WAIT.
    acceptor_.open(ep.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(net::socket_base::max_listen_connections);
  }
  void accept() {
    // Each accepted socket gets its own strand. Accept is re-armed after every result except
    // operation_aborted, so a failed single accept does not stop listening.
    acceptor_.async_accept(net::make_strand(ioc_), [self = shared_from_this()](beast::error_code ec, tcp::socket s) {
      if (!ec) self->admit(std::move(s));
      if (ec == net::error::operation_aborted) return;
      self->accept();
    });
  }

 private:
  void admit(tcp::socket s) {
    beast::error_code ec;
    auto ep = s.remote_endpoint(ec);
    if (ec) return;
    Peer peer;
    peer.ip = ep.address().to_string();
    // An IPv4 loopback peer reaching an IPv6 socket shows as a v4-mapped address, so that case is
    // unwrapped too.
    peer.loopback = ep.address().is_loopback() || (ep.address().is_v6() && ep.address().to_v6().is_v4_mapped() &&
                                                   ep.address().to_v6().to_v4().is_loopback());
    auto token = limiter_->admit(peer.ip);
    if (!token) return;  // closing the socket refuses the connection
    s.set_option(tcp::no_delay(true), ec);
    std::make_shared<HttpSession>(gw_, std::move(s), std::move(peer), std::move(token))->start();
  }
  Gateway& gw_;
  net::io_context& ioc_;
  tcp::acceptor acceptor_;
  std::shared_ptr<ConnectionLimiter> limiter_;
};

}  // namespace

int serve(Gateway& gw) {
  Hub hub;
  hub.quotas = gw.quotas.get();
  gw.hub = &hub;
  if (gw.quotas)
    std::cerr << "backend: the hosted platform's " << gw.quotas->plan().name
              << " quotas apply: " << gw.quotas->plan().clients << " clients, " << gw.quotas->plan().messages_per_second
              << " messages and " << gw.quotas->plan().joins_per_second << " joins a second, "
              << gw.quotas->plan().signin_burst << " sign-ins an hour per address\n";
  {
    // Waiting on the database happens on the blocking threads, so these only
    // move bytes: one per core is enough.
    std::size_t threads = gw.cfg.threads ? gw.cfg.threads
                                         : std::max<std::size_t>(2, std::thread::hardware_concurrency());
    // The thread count is passed as the io_context's concurrency hint.
    net::io_context ioc{int(threads)};
    auto address = net::ip::make_address(gw.cfg.host);
    auto listener = std::make_shared<Listener>(gw, ioc, tcp::endpoint{address, gw.cfg.port});
    listener->accept();

    // db_pool threads run the jobs HttpSession posts; no handler runs before ioc.run below, so
    // gw.blocking is set before any request is routed.
    net::thread_pool blocking(gw.cfg.db_pool);
    gw.blocking = &blocking;

    std::atomic<bool> stop{false};
    std::thread broadcaster([&] { run_broadcast_listener(gw, stop); });
    std::thread housekeeper([&] { run_housekeeping(gw, stop); });

    net::signal_set signals(ioc, SIGINT, SIGTERM);
    // Stopping the io_context makes every run call return, which starts the shutdown below.
    signals.async_wait([&](beast::error_code, int) { ioc.stop(); });
    std::cerr << "backend: listening on " << gw.public_url << "\n";

    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < threads; ++i) pool.emplace_back([&] { ioc.run(); });
    ioc.run();
    // The pool is joined after the I/O threads, so jobs already queued finish before gw.blocking
    // is cleared; stop then tells the two background loops to end.
    for (auto& t : pool) t.join();
    blocking.join();
    gw.blocking = nullptr;
    stop = true;
    broadcaster.join();
    housekeeper.join();
    // Connections still open end here, while the hub they leave exists.
  }
  gw.hub = nullptr;
  return 0;
}

}  // namespace qb
