/*
 * Serves the anonymous-only auth endpoints: sign-up, reading the current user, refreshing tokens
 * and logging out, each routed by handle_auth after an API key check. Users, auth sessions and
 * hashed refresh tokens live in the auth schema. signup and refresh both end in issue_session,
 * which stores a new refresh token and signs an access token for the same auth session. Refresh
 * tokens rotate: each use revokes the presented token, and presenting an already revoked one ends
 * its whole session. Writing handlers run in one transaction per request, and the commit is their
 * last step.
 */
#include "auth.hpp"

#include "clock.hpp"
#include "crypto.hpp"
#include "json_depth.hpp"
#include "jwt.hpp"
#include "text.hpp"

namespace qb {

namespace {

// Every auth failure has one body shape: the HTTP status repeated as code, a machine-readable
// error_code and a human message.
Response auth_error(const Request& req, unsigned status, const std::string& code, const std::string& msg) {
  return json_response(req, status, {{"code", status}, {"error_code", code}, {"msg", msg}});
}

// One user as read from auth.users; timestamps stay as the text the query renders, and
// last_sign_in_at is empty when the column is null.
struct UserRow {
  std::string id, aud, role, created_at, updated_at;
  std::optional<std::string> last_sign_in_at;
  bool is_anonymous = true;
};

// Seven columns in exactly the order user_from reads them, col0 to col0+6, with the table aliased
// as u; to_json(...)#>>'{}' turns each timestamp into its JSON text form. Adding or moving a
// column means shifting every user_from offset, including the refresh query's start column 3.
const char* kUserColumns =
    "u.id::text, u.aud, u.role, to_json(u.created_at)#>>'{}', to_json(u.updated_at)#>>'{}', "
    "to_json(u.last_sign_in_at)#>>'{}', u.is_anonymous";

UserRow user_from(const Result& r, int row, int col0) {
  UserRow u;
  u.id = r.get(row, col0);
  u.aud = r.get(row, col0 + 1);
  u.role = r.get(row, col0 + 2);
  u.created_at = r.get(row, col0 + 3);
  u.updated_at = r.get(row, col0 + 4);
  u.last_sign_in_at = r.opt(row, col0 + 5);
  // Postgres sends booleans as text, so true arrives as "t" and anything else reads as false.
  u.is_anonymous = r.get(row, col0 + 6) == "t";
  return u;
}

// The user object returned to clients; email, phone, metadata and identities are fixed empty
// values here.
nlohmann::json user_json(const UserRow& u) {
  return {
      {"id", u.id},
      {"aud", u.aud},
      {"role", u.role},
      {"email", ""},
      {"phone", ""},
      {"last_sign_in_at", u.last_sign_in_at ? nlohmann::json(*u.last_sign_in_at) : nlohmann::json(nullptr)},
      {"app_metadata", nlohmann::json::object()},
      {"user_metadata", nlohmann::json::object()},
      {"identities", nlohmann::json::array()},
      {"created_at", u.created_at},
      {"updated_at", u.updated_at},
      {"is_anonymous", u.is_anonymous},
  };
}

// A new access token plus a new refresh token in the given auth session.
nlohmann::json issue_session(Gateway& gw, Conn& c, const UserRow& u, const std::string& session_id) {
  // Only the SHA-256 hex of the refresh token is stored; the plain token exists only in this
  // response, so refresh hashes what the client sends and looks that hash up.
  std::string refresh = random_token(24);
  // Runs on the caller's connection, so the token row belongs to the caller's transaction and
  // commits or fails with the rest of it.
  c.exec("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2::uuid, $3::uuid)",
         {sha256_hex(refresh), session_id, u.id});
  std::int64_t now = now_seconds();
  // Example: now 1000 and a TTL of 3600 give exp 4600, sent both as the exp claim and as
  // expires_at, while expires_in repeats the TTL 3600.
  std::int64_t exp = now + gw.cfg.access_token_ttl;
  nlohmann::json claims = {
      {"iss", gw.public_url + "/auth/v1"},
      {"sub", u.id},
      {"aud", u.aud},
      {"exp", exp},
      {"iat", now},
      {"email", ""},
      {"phone", ""},
      {"app_metadata", nlohmann::json::object()},
      {"user_metadata", nlohmann::json::object()},
      {"role", u.role},
      {"aal", "aal1"},
      {"amr", nlohmann::json::array({{{"method", "anonymous"}, {"timestamp", now}}})},
      {"session_id", session_id},
      {"is_anonymous", u.is_anonymous},
  };
  return {
      {"access_token", jwt_sign(claims, gw.secrets.jwt_secret)},
      {"token_type", "bearer"},
      {"expires_in", gw.cfg.access_token_ttl},
      {"expires_at", exp},
      {"refresh_token", refresh},
      {"user", user_json(u)},
  };
}

Response signup(Gateway& gw, const RequestContext& ctx) {
  nlohmann::json body = nlohmann::json::object();
  // An empty or whitespace-only body is allowed and means no options; any other body must parse as
  // a JSON object.
  if (!trim(ctx.req.body()).empty()) {
    // Depth is checked before parsing so deeply nested input is never handed to the parser; a
    // failed check is answered like a parse error.
    if (json_depth_ok(ctx.req.body())) body = nlohmann::json::parse(ctx.req.body(), nullptr, false);
    else body = nlohmann::json(nlohmann::json::value_t::discarded);
    if (body.is_discarded() || !body.is_object())
      return auth_error(ctx.req, 400, "bad_json", "Could not parse request body as JSON");
  }
  // Asking for an email, phone or password sign-up is refused before the rate limit, so such
  // requests spend none of the peer's allowance.
  if (body.contains("email") || body.contains("phone") || body.contains("password"))
    return auth_error(ctx.req, 422, "email_provider_disabled", "Only anonymous sign-ins are enabled");
  // take returns 0 when this IP may sign up now, else the seconds to wait, which go back in the
  // Retry-After header.
  if (long long wait = gw.signups.take(ctx.peer.ip, std::chrono::steady_clock::now())) {
    auto res = auth_error(ctx.req, 429, "over_request_rate_limit", "Request rate limit reached");
    res.set(http::field::retry_after, std::to_string(wait));
    return res;
  }
  auto c = gw.pool.acquire();
  Tx tx(*c);
  // The same seven user columns as kUserColumns, spelled without the u alias because an insert's
  // returning list has none.
  auto r = c->exec(std::string("insert into auth.users (is_anonymous, last_sign_in_at) values (true, now()) "
                               "returning ") +
                   "id::text, aud, role, to_json(created_at)#>>'{}', to_json(updated_at)#>>'{}', "
                   "to_json(last_sign_in_at)#>>'{}', is_anonymous");
  UserRow u = user_from(r, 0, 0);
  // The new session's id becomes both the session_id claim and the refresh token's session.
  auto s = c->exec("insert into auth.sessions (user_id) values ($1::uuid) returning id::text", {u.id});
  auto session = issue_session(gw, *c, u, s.get(0, 0));
  tx.commit();
  return json_response(ctx.req, 200, session);
}

// The caller of /user and /logout: a valid token whose auth session is live.
struct TokenUser {
  Caller caller;
  std::optional<Response> error;
};

// Resolves the bearer token to a user caller, or sets error instead; whether the token's auth
// session is still live is left to the caller of this function.
TokenUser token_user(Gateway& gw, const RequestContext& ctx) {
  TokenUser t;
  auto token = bearer_token(ctx.req);
  if (!token) {
    t.error = auth_error(ctx.req, 401, "no_authorization", "This endpoint requires a Bearer token");
    return t;
  }
  std::string reason;
  auto caller = caller_from_token(gw, *token, &reason);
  // A token that verifies but carries no user id gets its own message; a failed verification
  // passes on the reason caller_from_token gave.
  if (!caller || caller->user_id.empty()) {
    t.error = auth_error(ctx.req, 401, "bad_jwt", caller ? "invalid JWT: not a user token" : reason);
    return t;
  }
  t.caller = *caller;
  return t;
}

Response get_user(Gateway& gw, const RequestContext& ctx) {
  auto t = token_user(gw, ctx);
  if (t.error) return *t.error;
  auto c = gw.pool.acquire();
  auto r = c->exec(std::string("select ") + kUserColumns + " from auth.users u where u.id = $1::uuid",
                   {t.caller.user_id});
  // A valid token does not prove the user row still exists, so its absence is checked here.
  if (r.rows() == 0) return auth_error(ctx.req, 403, "user_not_found", "User from sub claim in JWT does not exist");
  // Tokens without a session_id claim skip this check; with one, the session must belong to this
  // user and not be revoked.
  if (!t.caller.session_id.empty()) {
    auto s = c->exec("select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid and revoked_at is null",
                     {t.caller.session_id, t.caller.user_id});
    if (s.rows() == 0)
      return auth_error(ctx.req, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
  }
  return json_response(ctx.req, 200, user_json(user_from(r, 0, 0)));
}

Response refresh(Gateway& gw, const RequestContext& ctx) {
  // Unlike signup, an empty body is refused here, because parsing it fails.
  auto body = json_depth_ok(ctx.req.body()) ? nlohmann::json::parse(ctx.req.body(), nullptr, false)
                                            : nlohmann::json(nlohmann::json::value_t::discarded);
  if (body.is_discarded() || !body.is_object())
    return auth_error(ctx.req, 400, "bad_json", "Could not parse request body as JSON");
  if (!body.contains("refresh_token") || !body["refresh_token"].is_string() ||
      body["refresh_token"].get<std::string>().empty())
    return auth_error(ctx.req, 400, "validation_failed", "refresh_token required");
  std::string hash = sha256_hex(body["refresh_token"].get<std::string>());
  auto c = gw.pool.acquire();
  Tx tx(*c);
  // Columns: 0 the token's revoked flag, 1 its session id, 2 whether the session is revoked, 3 to
  // 9 the user. FOR UPDATE of t locks the token row, so two refreshes with the same token run one
  // after the other and the second finds it revoked.
  auto r = c->exec("select t.revoked, t.session_id::text, s.revoked_at is not null, " + std::string(kUserColumns) +
                       " from auth.refresh_tokens t join auth.sessions s on s.id = t.session_id "
                       "join auth.users u on u.id = t.user_id where t.token_hash = $1 for update of t",
                   {hash});
  if (r.rows() == 0)
    return auth_error(ctx.req, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  std::string session_id = r.get(0, 1);
  // A revoked session is reported before token reuse is checked, so reusing a token of an already
  // ended session changes nothing.
  if (r.get(0, 2) == "t") return auth_error(ctx.req, 400, "session_expired", "Invalid Refresh Token: Session Expired");
  if (r.get(0, 0) == "t") {
    // A rotated token came back: treat the session as stolen and end it.
    c->exec("update auth.sessions set revoked_at = now() where id = $1::uuid", {session_id});
    c->exec("update auth.refresh_tokens set revoked = true where session_id = $1::uuid", {session_id});
    // Committed although an error is returned, so the revocation of the session and its tokens
    // persists.
    tx.commit();
    return auth_error(ctx.req, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  c->exec("update auth.refresh_tokens set revoked = true where token_hash = $1", {hash});
  // User columns start at 3; last_sign_in_at is the value read before the update below, so the
  // response shows the previous sign-in time.
  UserRow u = user_from(r, 0, 3);
  c->exec("update auth.users set last_sign_in_at = now() where id = $1::uuid", {u.id});
  // The new token stays in the same auth session, so ending that session also revokes the rotated
  // chain.
  auto session = issue_session(gw, *c, u, session_id);
  tx.commit();
  return json_response(ctx.req, 200, session);
}

Response logout(Gateway& gw, const RequestContext& ctx) {
  auto t = token_user(gw, ctx);
  if (t.error) return *t.error;
  // scope global ends every live session of the user, local only the token's own session, others
  // every session but that one; no scope means global.
  std::string scope = query_value(ctx.query, "scope").value_or("global");
  if (scope != "global" && scope != "local" && scope != "others")
    return auth_error(ctx.req, 400, "validation_failed", "Unsupported logout scope");
  auto c = gw.pool.acquire();
  Tx tx(*c);
  // The global condition holds for any non-null $2 yet still names $2, so all three scopes bind
  // the same two parameters.
  std::string where;
  if (scope == "local") {
    where = "id = $2::uuid";
  } else if (scope == "others") {
    where = "id <> $2::uuid";
  } else {
    where = "$2::text is not null";
  }
  c->exec("update auth.sessions set revoked_at = now() where user_id = $1::uuid and revoked_at is null and " + where,
          {t.caller.user_id,
           t.caller.session_id.empty() ? std::string("00000000-0000-0000-0000-000000000000") : t.caller.session_id});
  // Revokes the refresh tokens of every revoked session of the user, the ones just ended included.
  c->exec(
      "update auth.refresh_tokens set revoked = true where user_id = $1::uuid and session_id in "
      "(select id from auth.sessions where user_id = $1::uuid and revoked_at is not null)",
      {t.caller.user_id});
  tx.commit();
  return empty_response(ctx.req, 204);
}

}  // namespace

// Routes by the path after the auth prefix and by HTTP method; health and settings answer without
// an API key, every other route needs one. A known path with the wrong method falls through to
// 404.
Response handle_auth(Gateway& gw, const RequestContext& ctx, std::string_view sub) {
  auto method = ctx.req.method();
  if (sub == "health" && method == http::verb::get)
    return json_response(ctx.req, 200, {{"name", "quillora-auth"}, {"description", "local authentication"}});
  if (sub == "settings" && method == http::verb::get)
    return json_response(ctx.req, 200,
                         {{"external", {{"anonymous_users", true}, {"email", false}, {"phone", false}}},
                          {"disable_signup", false},
                          {"mailer_autoconfirm", false}});
  KeyKind kind;
  if (auto err = check_apikey(gw, ctx, kind)) return *err;
  if (sub == "signup" && method == http::verb::post) return signup(gw, ctx);
  if (sub == "user" && method == http::verb::get) return get_user(gw, ctx);
  if (sub == "token" && method == http::verb::post) {
    // Only grant_type=refresh_token from the query string is served; a missing grant_type reads as
    // empty and is refused.
    auto grant = query_value(ctx.query, "grant_type").value_or("");
    if (grant == "refresh_token") return refresh(gw, ctx);
    return auth_error(ctx.req, 400, "validation_failed", "Unsupported grant type");
  }
  if (sub == "logout" && method == http::verb::post) return logout(gw, ctx);
  return auth_error(ctx.req, 404, "not_found", "Not found");
}

}  // namespace qb
