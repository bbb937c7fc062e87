/*
 * Runs one realtime WebSocket connection. accept_websocket checks the API key, protocol version
 * and handshake headers, then hands the socket to a ChannelSession whose base identity comes from
 * the key kind. The session decodes each frame, keeps a map of joined topics with each join's
 * caller, privacy and token expiry, and registers itself with the gateway's hub per topic so
 * published broadcasts reach on_broadcast. Private joins, token renewals and client broadcasts go
 * through a policy check passed to check_then, whose callback acts on the join found by topic at
 * that time. Expired tokens are caught on heartbeats, incoming broadcasts and client sends, and
 * end the join.
 */
#include "channel_session.hpp"

#include "channel_auth.hpp"
#include "channel_protocol.hpp"
#include "clock.hpp"
#include "encoding.hpp"
#include "jwt.hpp"
#include "ws_session.hpp"

#include <iostream>
#include <map>

namespace qb {

namespace beast = boost::beast;
namespace net = boost::asio;
using json = nlohmann::json;

namespace {

// Cap on topics one connection may hold at once; rejoining a topic already held is still allowed
// at the cap.
constexpr std::size_t kMaxJoins = 100;

std::string read_refused(const std::string& topic) {
  return "Unauthorized: You do not have permissions to read from this Channel topic: " + sub_topic(topic);
}

class ChannelSession : public WsSession {
 public:
  ChannelSession(Gateway& gw, Socket&& socket, Peer peer, int vsn, Caller base, std::shared_ptr<void> token)
      : WsSession(gw, std::move(socket), peer.ip, vsn, std::move(token)), base_(std::move(base)) {
    // Joins that keep the base identity report the connection's own client address.
    base_.address = peer.ip;
  }

  ~ChannelSession() override {
    // Removes this session from every hub topic it joined so the hub stops delivering to it.
    for (auto& [topic, j] : joins_) gw_.hub->remove(topic, this);
  }

 private:
  struct Join {
    std::string join_ref;
    bool is_private = false;
    Caller caller;
    std::optional<std::int64_t> exp;  // the token's expiry, if it has one
    // Whether the client asked to receive its own broadcasts through config.broadcast.self.
    bool self = false;
    // A token expiring exactly now counts as expired; a join without exp never expires.
    bool expired() const { return exp && *exp <= now_seconds(); }
  };

  void leave_all() override {
    for (auto& [topic, j] : joins_) gw_.hub->remove(topic, this);
    joins_.clear();
  }

  // Returning false ends the connection, both for undecodable frames and for exceptions thrown
  // while handling one.
  bool on_message(const std::string& data, bool binary) override {
    auto m = decode_channel_message(data, binary, version());
    if (!m) return false;
    try {
      handle(*m);
    } catch (const std::exception& e) {
      // A message we cannot make sense of ends this connection, not the server.
      std::cerr << "realtime: dropped a connection: " << e.what() << "\n";
      return false;
    }
    return true;
  }

  void reply(const ChannelMsg& m, bool ok, const json& response) { send(channel_reply(version(), m, ok, response)); }

  // Ends a join from the server side; the client rejoins with its newest token.
  void drop_join(const std::string& topic, const std::string& reason) {
    auto it = joins_.find(topic);
    // Dropping a topic that is not joined does nothing.
    if (it == joins_.end()) return;
    std::string join_ref = it->second.join_ref;
    gw_.hub->remove(topic, this);
    joins_.erase(it);
    // First a system message carrying the reason, then phx_error with join_ref as both refs so the
    // client treats the channel as failed.
    json sys = {{"status", "error"}, {"message", reason}, {"extension", "system"}, {"channel", topic.substr(9)}};
    send(encode_channel_message(version(), join_ref, std::nullopt, topic, "system", sys.dump()));
    send(encode_channel_message(version(), join_ref, join_ref, topic, "phx_error", "{}"));
  }

  void expire_joins() {
    // Topics are collected first because drop_join erases from joins_, which would break the
    // iteration.
    std::vector<std::string> expired;
    for (auto& [topic, j] : joins_)
      if (j.expired()) expired.push_back(topic);
    for (auto& t : expired) drop_join(t, "Token has expired");
  }

  void on_broadcast(const std::shared_ptr<const Broadcast>& shared) override {
    const Broadcast& b = *shared;
    auto it = joins_.find(b.topic);
    if (it == joins_.end()) return;
    // Checks run in order: not joined, over quota (drops the join), privacy mismatch, own
    // broadcast without self, expired token (drops the join).
    if (b.over_quota) return drop_join(b.topic, std::string(kTenantEvents));
    if (it->second.is_private != b.is_private) return;
    if (b.sender == this && !it->second.self) return;
    if (it->second.expired()) return drop_join(b.topic, "Token has expired");
    // Every member shares the one encoded frame.
    queue_frame(std::shared_ptr<const std::string>(shared, &b.frame(version())));
  }

  void handle(const ChannelMsg& m) {
    // Only heartbeat is answered on the phoenix topic; it also sweeps expired joins, and other
    // phoenix events are ignored.
    if (m.topic == "phoenix") {
      if (m.event == "heartbeat") {
        expire_joins();
        reply(m, true, json::object());
      }
      return;
    }
    // Joins are handled before the lookup since the topic is not yet in joins_.
    if (m.event == "phx_join") return on_join(m);
    auto it = joins_.find(m.topic);
    if (it == joins_.end()) {
      // Messages without a ref never get a reply.
      if (m.ref) reply(m, false, {{"reason", "unmatched topic"}});
      return;
    }
    Join& join = it->second;
    // Leaving replies ok and then sends phx_close for the channel.
    if (m.event == "phx_leave") {
      gw_.hub->remove(m.topic, this);
      joins_.erase(it);
      reply(m, true, json::object());
      send(encode_channel_message(version(), m.join_ref, m.ref, m.topic, "phx_close", "{}"));
      return;
    }
    if (m.event == "access_token") return on_access_token(m, join);
    if (m.event == "broadcast") return on_client_broadcast(m, join);
    if (m.event == "presence") {
      if (m.ref) reply(m, false, {{"reason", "Presence is not available on this server"}});
      return;
    }
    // Any other event on a joined topic is acknowledged without effect.
    if (m.ref) reply(m, true, json::object());
  }

  void on_access_token(const ChannelMsg& m, const Join& join) {
    std::string reason;
    auto caller = channel_caller(gw_, m.payload, base_, reason);
    if (!caller) return drop_join(m.topic, reason);
    // Copies m and the new caller, then finds the join again by topic, so a join left before the
    // answer arrives is simply skipped.
    auto renew = [this, m, caller = *caller](bool allowed, bool failed) {
      auto it = joins_.find(m.topic);
      if (it == joins_.end()) return;
      // A refused or failed check ends the join rather than keeping the old identity.
      if (!allowed || failed) return drop_join(m.topic, read_refused(m.topic));
      it->second.caller = caller;
      it->second.exp = token_expiry(caller.claims);
      if (m.ref) reply(m, true, json::object());
    };
    // Public joins take the new token without a policy check.
    if (!join.is_private) return renew(true, false);
    check_then([gw = &gw_, caller = *caller, topic = sub_topic(m.topic)] { return may_read(*gw, caller, topic); },
               std::move(renew));
  }

  void on_client_broadcast(const ChannelMsg& m, const Join& join) {
    // A client broadcast needs an object payload with a string event and no binary flag.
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
    if (join.expired()) return drop_join(m.topic, "Token has expired");
    std::string event = m.payload["event"].get<std::string>();
    json inner = m.payload.contains("payload") ? m.payload["payload"] : json::object();
    // Captures the payload as JSON text, the form make_broadcast takes.
    auto relay = [this, m, is_private = join.is_private, event, payload = inner.dump()](bool allowed, bool failed) {
      if (!allowed || failed) {
        if (m.ref)
          reply(m, false,
                {{"reason",
                  "Unauthorized: You do not have permissions to write to this Channel topic: " + sub_topic(m.topic)}});
        return;
      }
      // Publishing with this as sender lets on_broadcast skip the sender unless it joined with
      // self.
      gw_.hub->publish({make_broadcast(m.topic, is_private, event, payload, this)});
      if (m.ref) reply(m, true, json::object());
    };
    // Checks with the join's current caller, which on_access_token may have replaced.
    check_then([gw = &gw_, caller = join.caller, topic = sub_topic(m.topic), event,
                inner] { return may_send(*gw, caller, topic, event, inner); },
               std::move(relay));
  }

  void on_join(const ChannelMsg& m) {
    const json& p = m.payload;
    json config = p.is_object() && p.contains("config") && p["config"].is_object() ? p["config"] : json::object();
    // Only a JSON true marks the join private; any other value means public.
    bool is_private = config.value("private", false) == true;
    if (config.contains("postgres_changes") && config["postgres_changes"].is_array() &&
        !config["postgres_changes"].empty()) {
      reply(m, false, {{"reason", "Database change feeds are not available on this server; use broadcasts"}});
      return;
    }
    // Refused only when the cap is reached by a new topic.
    if (joins_.size() >= kMaxJoins && !joins_.count(m.topic)) {
      reply(m, false, {{"reason", "Too many channels on one connection"}});
      return;
    }
    if (auto* quotas = gw_.quotas.get()) {
      // A connection takes a client's place with its first join and keeps it.
      if (!client_slot_ && !(client_slot_ = quotas->admit_client()))
        return reply(m, false, {{"reason", std::string(kTooManyConnections)}});
      // Both quota checks run before the token and policies are looked at.
      if (!quotas->take_join(std::chrono::steady_clock::now()))
        return reply(m, false, {{"reason", std::string(kTooManyJoins)}});
    }
    std::string reason;
    auto caller = channel_caller(gw_, p, base_, reason);
    if (!caller) {
      reply(m, false, {{"reason", reason}});
      return;
    }
    Join j;
    // A join without join_ref keeps an empty one, which later system frames echo.
    j.join_ref = m.join_ref.value_or("");
    j.is_private = is_private;
    j.caller = *caller;
    j.exp = token_expiry(caller->claims);
    j.self = config.contains("broadcast") && config["broadcast"].is_object() &&
             config["broadcast"].value("self", false) == true;
    // A failed check and a refusal give different reasons to the client.
    auto admit = [this, m, j = std::move(j)](bool allowed, bool failed) mutable {
      if (failed) return reply(m, false, {{"reason", "Unable to authorise the channel right now"}});
      if (!allowed) return reply(m, false, {{"reason", read_refused(m.topic)}});
      // Rejoining a topic replaces its previous Join.
      joins_[m.topic] = std::move(j);
      gw_.hub->add(m.topic, shared_from_this());
      reply(m, true, {{"postgres_changes", json::array()}});
    };
    // Public channels and service_role skip the policy check.
    if (!is_private || caller->role == "service_role") return admit(true, false);
    check_then([gw = &gw_, caller = *caller, topic = sub_topic(m.topic)] { return may_read(*gw, caller, topic); },
               std::move(admit));
  }

  Caller base_;
  std::map<std::string, Join> joins_;
  std::shared_ptr<void> client_slot_;
};

}  // namespace

bool is_websocket_path(std::string_view path) {
  // Accepts the path with or without a trailing slash.
  return path == "/realtime/v1/websocket" || path == "/realtime/v1/websocket/";
}

void accept_websocket(Gateway& gw, beast::tcp_stream stream, Request req, Peer peer,
                      std::shared_ptr<void> connection_token) {
  std::string target(req.target());
  auto q = target.find('?');
  QueryParams query = q == std::string::npos ? QueryParams{} : parse_query(std::string_view(target).substr(q + 1));
  RequestContext ctx{req, peer, target.substr(0, q), query};
  // Writes the refusal with keep-alive off and shuts the socket down in both directions.
  auto refuse = [&](Response res) {
    res.keep_alive(false);
    beast::error_code ec;
    http::write(stream, res, ec);
    stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
  };
  KeyKind kind;
  if (auto err = check_apikey(gw, ctx, kind)) return refuse(std::move(*err));
  // Without vsn the client is taken to speak 1.0.0; only 1.0.0 and 2.0.0 are served.
  std::string vsn = query_value(query, "vsn").value_or("1.0.0");
  if (vsn != "1.0.0" && vsn != "2.0.0")
    return refuse(json_response(req, 400, {{"message", "Unsupported protocol version"}}));
  // Only WebSocket version 13 is spoken; the 426 names it in its header.
  if (req[http::field::sec_websocket_version] != "13") {
    auto res = json_response(req, 426, {{"message", "Unsupported WebSocket version"}});
    res.set(http::field::sec_websocket_version, "13");
    return refuse(std::move(res));
  }
  std::string_view key = req[http::field::sec_websocket_key];
  if (!ws::valid_client_key(key))
    return refuse(json_response(req, 400, {{"message", "Missing or malformed Sec-WebSocket-Key"}}));
  Caller base;
  // A secret key makes the connection service_role; any other key gets anon claims.
  if (kind == KeyKind::secret) {
    base.role = "service_role";
    base.claims = {{"role", "service_role"}};
  } else {
    base.claims = {{"role", "anon"}};
  }
  // Clears the stream's timer before its socket is handed to the session.
  stream.expires_never();
  auto session = std::make_shared<ChannelSession>(gw, stream.release_socket(), std::move(peer), vsn == "2.0.0" ? 2 : 1,
                                                  std::move(base), std::move(connection_token));
  // Starts the session with the accept key computed from the client's Sec-WebSocket-Key.
  session->start(ws::accept_key(key));
}

}  // namespace qb
