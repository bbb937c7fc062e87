/*
 * Builds HTTP responses with CORS headers in the error shapes the clients read, and turns a
 * request into a database caller: the apikey selects publishable or loopback-only secret access,
 * then an optional bearer JWT may replace that with an anon or authenticated identity. run_as runs
 * a caller's statements in one pipelined transaction after switching to the caller's role and
 * storing claims, method, path and headers as transaction-local settings. It applies the per-role
 * timeouts that load_role_settings fills, using 0 for roles with none. submit_db_work routes
 * database jobs through the per-address gate onto the blocking pool, or runs them inline when
 * there is no pool.
 */
#include "gateway.hpp"

#include "clock.hpp"
#include "crypto.hpp"
#include "jwt.hpp"
#include "text.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace qb {

// Returns the first match, so later values of a repeated parameter are ignored.
std::optional<std::string> query_value(const QueryParams& q, std::string_view key) {
  for (const auto& [k, v] : q)
    if (k == key) return v;
  return std::nullopt;
}

void add_cors(const Request& req, Response& res) {
  auto origin = req[http::field::origin];
  // The request's Origin is echoed back, or * without one; Vary: Origin keeps caches from serving
  // one origin's answer to another.
  res.set(http::field::access_control_allow_origin, origin.empty() ? std::string_view("*") : origin);
  res.set(http::field::vary, "Origin");
  res.set(http::field::access_control_allow_methods, "GET, HEAD, POST, PATCH, PUT, DELETE, OPTIONS");
  res.set(http::field::access_control_allow_headers,
          "authorization, apikey, content-type, x-client-info, prefer, accept-profile, content-profile, range, "
          "x-supabase-api-version, accept, x-retry-count");
  res.set(http::field::access_control_expose_headers, "Content-Range, Content-Location, X-Supabase-Api-Version");
  res.set(http::field::access_control_max_age, "86400");
}

Response make_response(const Request& req, unsigned status, std::string body, std::string content_type) {
  Response res{static_cast<http::status>(status), req.version()};
  res.set(http::field::server, "quillora-backend");
  if (!content_type.empty()) res.set(http::field::content_type, content_type);
  res.set("X-Content-Type-Options", "nosniff");
  add_cors(req, res);
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response json_response(const Request& req, unsigned status, const nlohmann::json& body) {
  // Invalid UTF-8 in strings is replaced instead of making dump throw.
  return make_response(req, status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Response empty_response(const Request& req, unsigned status) { return make_response(req, status, "", ""); }

Response pgrst_error(const Request& req, unsigned status, const std::string& code, const std::string& message,
                     const nlohmann::json& details, const nlohmann::json& hint) {
  return json_response(req, status, {{"code", code}, {"details", details}, {"hint", hint}, {"message", message}});
}

std::optional<std::string> bearer_token(const Request& req) {
  auto h = req[http::field::authorization];
  // The scheme matches case-insensitively and needs its trailing space: "Bearer abc" passes,
  // "Bearerabc" does not.
  if (h.size() < 7 || !iequals(h.substr(0, 7), "bearer ")) return std::nullopt;
  std::string t = trim(h.substr(7));
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<Response> check_apikey(const Gateway& gw, const RequestContext& ctx, KeyKind& kind) {
  std::string key(ctx.req["apikey"]);
  // The apikey query parameter is read only when the header is absent or empty.
  if (key.empty()) key = query_value(ctx.query, "apikey").value_or("");
  kind = KeyKind::none;
  if (key.empty()) {
    return json_response(ctx.req, 401,
                         {{"message", "No API key found in request"},
                          {"hint", "No `apikey` request header or url param was found."}});
  }
  if (constant_time_equal(key, gw.secrets.publishable_key)) {
    kind = KeyKind::publishable;
    return std::nullopt;
  }
  // The server-side key only ever works from this machine.
  if (ctx.peer.loopback && constant_time_equal(key, gw.secrets.secret_key)) {
    kind = KeyKind::secret;
    return std::nullopt;
  }
  return json_response(ctx.req, 401, {{"message", "Invalid API key"}, {"hint", "Double check your Supabase API key."}});
}

std::optional<Caller> caller_from_token(const Gateway& gw, const std::string& token, std::string* reason) {
  auto r = jwt_verify(token, gw.secrets.jwt_secret, now_seconds());
  if (!r.ok()) {
    if (reason) *reason = jwt_error_text(r.error);
    return std::nullopt;
  }
  // Only anon and authenticated tokens are accepted; a signed token claiming service_role is
  // refused here.
  std::string role = r.claims.value("role", "");
  if (role != "authenticated" && role != "anon") {
    if (reason) *reason = "invalid JWT: unknown role";
    return std::nullopt;
  }
  Caller c;
  c.role = role;
  c.claims = r.claims;
  if (role == "authenticated") {
    // An authenticated caller must carry a string sub, which becomes user_id.
    if (!r.claims.contains("sub") || !r.claims["sub"].is_string()) {
      if (reason) *reason = "invalid JWT: missing sub claim";
      return std::nullopt;
    }
    c.user_id = r.claims["sub"].get<std::string>();
  }
  if (r.claims.contains("session_id") && r.claims["session_id"].is_string())
    c.session_id = r.claims["session_id"].get<std::string>();
  return c;
}

std::optional<Response> resolve_caller(const Gateway& gw, const RequestContext& ctx, KeyKind kind, Caller& caller) {
  caller = Caller{};
  if (kind == KeyKind::secret) {
    caller.role = "service_role";
    caller.claims = {{"role", "service_role"}};
  } else {
    caller.claims = {{"role", "anon"}};
  }
  auto token = bearer_token(ctx.req);
  // No token, or the publishable key sent as the bearer, keeps the role chosen by the key; with
  // the secret key, sending it again as the bearer keeps service_role.
  if (!token || constant_time_equal(*token, gw.secrets.publishable_key) ||
      (kind == KeyKind::secret && constant_time_equal(*token, gw.secrets.secret_key)))
    return std::nullopt;
  std::string reason;
  auto c = caller_from_token(gw, *token, &reason);
  if (!c) {
    // Expiry is recognised by the reason text: an expired token gets PGRST303, any other failure
    // PGRST301 with its reason as the message.
    bool expired = reason.find("expired") != std::string::npos;
    auto res = pgrst_error(ctx.req, 401, expired ? "PGRST303" : "PGRST301", expired ? "JWT expired" : reason);
    res.set(http::field::www_authenticate, "Bearer error=\"invalid_token\"");
    return res;
  }
  // A valid token replaces the key's default, so a secret-key request carrying a user token runs
  // as that user.
  caller = std::move(*c);
  return std::nullopt;
}

namespace {

const char* role_of(const Caller& caller) {
  // Returning one of these literals means only these three names can reach the set local role
  // text, which cannot take a bound parameter; any other role maps to anon.
  static const char* roles[] = {"anon", "authenticated", "service_role"};
  for (const char* r : roles)
    if (caller.role == r) return r;
  return "anon";
}

// The role is one of ours; every other value is bound. The client's address
// reaches the database as a request header that only this server sets, never
// one the client sent.
std::vector<Statement> opening(const Gateway& gw, const Caller& caller, const std::string& method,
                               const std::string& path, std::vector<Statement> setup) {
  const char* role = role_of(caller);
  auto timeout = gw.role_timeouts.find(role);
  nlohmann::json headers = nlohmann::json::object();
  if (!caller.address.empty()) headers["x-real-ip"] = caller.address;
  std::vector<Statement> all{{"begin", {}}};
  // Setup statements run inside the transaction but before the role switch, so they run as the
  // connection's login role.
  for (auto& st : setup) all.push_back(std::move(st));
  all.push_back({std::string("set local role ") + role, {}});
  // The third set_config argument true makes each setting local to the transaction, so commit or
  // rollback clears it before the connection's next user; a role without a timeout gets 0, which
  // Postgres reads as no limit.
  all.push_back(
      {"select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), "
       "set_config('request.jwt.claim.role', $3, true), set_config('request.method', $4, true), "
       "set_config('request.path', $5, true), set_config('request.headers', $6, true), "
       "set_config('statement_timeout', $7, true)",
       {caller.claims.dump(), caller.user_id, std::string(role), method, path, headers.dump(),
        timeout == gw.role_timeouts.end() ? std::string("0") : timeout->second}});
  return all;
}

}  // namespace

void load_role_settings(Gateway& gw) {
  Conn c(gw.cfg.conninfo);
  // Settings made with "alter role ... set", for this database or all of them;
  // the database's own win, as they would at a login as that role.
  auto r = c.exec(
      "select r.rolname::text, split_part(cfg, '=', 2) from pg_db_role_setting s "
      "join pg_roles r on r.oid = s.setrole cross join lateral unnest(s.setconfig) cfg "
      "where r.rolname in ('anon', 'authenticated', 'service_role') and split_part(cfg, '=', 1) = 'statement_timeout' "
      "and s.setdatabase in (0, (select oid from pg_database where datname = current_database())) "
      "order by s.setdatabase");
  // Rows for all databases (setdatabase 0) sort first, so a database-specific row overwrites them
  // in the map; for example anon with 3s everywhere and 8s here ends with 8s.
  gw.role_timeouts.clear();
  for (int i = 0; i < r.rows(); ++i) gw.role_timeouts[r.get(i, 0)] = r.get(i, 1);
}

bool submit_db_work(Gateway& gw, const std::string& address, std::size_t bytes, std::function<void()> job) {
  if (!gw.blocking) {
    // Without a blocking pool the job runs on the calling thread and the call reports true.
    job();
    return true;
  }
  Gateway* g = &gw;
  AddressGate::Runner run = [g](std::function<void()> fn) { boost::asio::post(*g->blocking, std::move(fn)); };
  return gw.gate.submit(
      address, bytes,
      [g, address, job = std::move(job)] {
        // Exceptions from the job are swallowed, so gate.done is reached after every job, with the
        // same runner that posts to the blocking pool.
        try {
          job();
        } catch (...) {
        }
        g->gate.done(address, [g](std::function<void()> fn) { boost::asio::post(*g->blocking, std::move(fn)); });
      },
      run);
}

Response too_many_requests(const Request& req, long long retry_after_seconds) {
  // Each service answers in its own error shape, which the apps read.
  std::string_view target = req.target();
  Response res;
  // Chosen by path prefix: auth paths get the auth error shape, /api/ a short error object, and
  // everything else the pgrst_error shape; substr clamps on short targets.
  if (target.substr(0, 9) == "/auth/v1/")
    res = json_response(
        req, 429, {{"code", 429}, {"error_code", "over_request_rate_limit"}, {"msg", "Request rate limit reached"}});
  else if (target.substr(0, 5) == "/api/") res = json_response(req, 429, {{"error", "rate_limited"}});
  else
    res = pgrst_error(req, 429, "429", "TOO_MANY_REQUESTS", "Too many requests from this network address are waiting",
                      "Try again in " + std::to_string(retry_after_seconds) + " s");
  res.set(http::field::retry_after, std::to_string(retry_after_seconds));
  return res;
}

std::vector<Result> run_as(const Gateway& gw, Conn& c, const Caller& caller, const std::string& method,
                           const std::string& path, std::vector<Statement> body, bool commit,
                           std::vector<Statement> setup) {
  auto all = opening(gw, caller, method, path, std::move(setup));
  std::size_t first = all.size();
  for (auto& st : body) all.push_back(std::move(st));
  // Ending with rollback when commit is false lets the body run while discarding its changes.
  all.push_back({commit ? "commit" : "rollback", {}});
  std::vector<Result> results;
  try {
    results = c.pipeline(all);
  } catch (...) {
    // A failed statement leaves the transaction open and aborted.
    if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE) {
      try {
        c.run("rollback");
      } catch (...) {
      }
    }
    throw;
  }
  // The pipeline returns only when every statement succeeded, so results match all one to one:
  // with no setup, 3 opening results come first, then the body's, then one for commit or rollback,
  // which is dropped.
  return std::vector<Result>(results.begin() + first, results.end() - 1);
}

}  // namespace qb
