#pragma once
// What every route shares: configuration, secrets, the database pool, the
// caller's identity and the response helpers.
#include "db.hpp"
#include "hosted_quotas.hpp"
#include "limits.hpp"
#include "secrets.hpp"

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace boost::asio {
class thread_pool;
}

namespace qb {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct Config {
  std::string host = "127.0.0.1";
  unsigned short port = 54321;
  std::string conninfo;
  std::string root = ".";
  // Writable files (secrets, the mail outbox): the checkout's .local unless an
  // installed program keeps them in the user's data folder.
  std::string state;
  std::size_t db_pool = 16;
  std::size_t threads = 0;
  std::size_t max_body = 1 << 20;
  // Rows one table read returns at most, as the hosted REST layer does by
  // default; 0 removes the cap.
  std::size_t max_rows = 1000;
  std::size_t max_connections_per_ip = 2048;
  std::int64_t access_token_ttl = 3600;
  std::chrono::milliseconds housekeeping_interval{60'000};
  AddressLimits limits;
  // The hosted platform's quotas of this plan, when asked to imitate them.
  std::optional<QuotaPlan> hosted_quotas;
};

struct Peer {
  std::string ip;
  bool loopback = false;
};

enum class KeyKind { none, publishable, secret };

struct Caller {
  std::string role = "anon";  // anon | authenticated | service_role
  nlohmann::json claims = nlohmann::json::object();
  std::string user_id;     // empty for anon
  std::string session_id;  // the auth session of the token, if any
  std::string address;     // the client's network address
};

class Hub;

struct Gateway {
  Config cfg;
  Secrets secrets;
  Pool pool;
  Hub* hub = nullptr;
  // Threads for work that waits on the database, so that waiting never holds
  // up the threads that move bytes.
  boost::asio::thread_pool* blocking = nullptr;
  std::string public_url;  // http://host:port
  // Where phones reach the student app: the room address, or public_url on loopback.
  std::string student_url;
  SignupBudget signups;
  AddressGate gate;
  std::unique_ptr<HostedQuotas> quotas;
  // statement_timeout of each API role, as the role's own settings give it.
  std::map<std::string, std::string> role_timeouts;

  Gateway(Config c, Secrets s)
      : cfg(std::move(c)), secrets(std::move(s)), pool(cfg.conninfo, cfg.db_pool),
        signups(cfg.limits.signup_burst, cfg.limits.signups_per_second),
        gate(cfg.limits.in_flight, cfg.limits.waiting, cfg.limits.waiting_bytes),
        quotas(cfg.hosted_quotas ? std::make_unique<HostedQuotas>(*cfg.hosted_quotas) : nullptr) {}
};

// Runs `job` on the database threads within the address's share of them;
// false, and nothing runs, when the address already has too much waiting.
bool submit_db_work(Gateway& gw, const std::string& address, std::size_t bytes, std::function<void()> job);

// The role settings the API roles carry (statement_timeout), read once the
// migrations have run, applied to every call as that role.
void load_role_settings(Gateway& gw);

// 429 in the shape of the REST errors, with Retry-After.
Response too_many_requests(const Request& req, long long retry_after_seconds);

struct RequestContext {
  const Request& req;
  Peer peer;
  std::string path;  // without the query
  QueryParams query;
};

std::optional<std::string> query_value(const QueryParams& q, std::string_view key);

// apikey header or query parameter; a failure response when missing/unknown.
std::optional<Response> check_apikey(const Gateway& gw, const RequestContext& ctx, KeyKind& kind);

// The bearer token of the request, if any.
std::optional<std::string> bearer_token(const Request& req);

// Identity for a REST call from the keys and the bearer token. On failure
// returns a ready response (401).
std::optional<Response> resolve_caller(const Gateway& gw, const RequestContext& ctx, KeyKind kind, Caller& caller);

// A verified access token of ours -> caller; nullopt with reason otherwise.
std::optional<Caller> caller_from_token(const Gateway& gw, const std::string& token, std::string* reason = nullptr);

Response make_response(const Request& req, unsigned status, std::string body,
                       std::string content_type = "application/json; charset=utf-8");
Response json_response(const Request& req, unsigned status, const nlohmann::json& body);
Response empty_response(const Request& req, unsigned status);
void add_cors(const Request& req, Response& res);
Response pgrst_error(const Request& req, unsigned status, const std::string& code, const std::string& message,
                     const nlohmann::json& details = nullptr, const nlohmann::json& hint = nullptr);

// `body` in one transaction as the caller, all in one round trip; ends with a
// commit, or a rollback when `commit` is false. `setup` runs first in the same
// transaction as the server's own role. Returns the body's results.
std::vector<Result> run_as(const Gateway& gw, Conn& c, const Caller& caller, const std::string& method,
                           const std::string& path, std::vector<Statement> body, bool commit = true,
                           std::vector<Statement> setup = {});

}  // namespace qb
