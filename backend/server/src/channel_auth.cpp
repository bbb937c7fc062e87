/*
 * Decides channel access by asking the database: a join or a sent broadcast is allowed only when
 * the policies on realtime.messages let the caller see or insert a message of the topic.
 * channel_caller first picks the identity for a join or token refresh; may_read and may_send then
 * run their statements through run_as as that caller, with realtime.topic set for the transaction.
 */
#include "channel_auth.hpp"

#include "crypto.hpp"

namespace qb {

std::optional<Caller> channel_caller(const Gateway& gw, const nlohmann::json& payload, const Caller& base,
                                     std::string& reason) {
  // A missing, non-string or empty token, or one equal to the publishable key, keeps the
  // connection's own identity.
  if (payload.is_object() && payload.contains("access_token") && payload["access_token"].is_string()) {
    std::string token = payload["access_token"].get<std::string>();
    if (!token.empty() && !constant_time_equal(token, gw.secrets.publishable_key)) {
      auto c = caller_from_token(gw, token, &reason);
      if (!c) return std::nullopt;
      // The verified caller takes the connection's client address, which a token cannot carry.
      c->address = base.address;
      return c;
    }
  }
  return base;
}

namespace {

// set_config with true scopes realtime.topic to the current transaction, so the value does not
// outlive it on the pooled connection.
Statement topic_setting(const std::string& topic) { return {"select set_config('realtime.topic', $1, true)", {topic}}; }

}  // namespace

bool may_read(Gateway& gw, const Caller& caller, const std::string& topic) {
  // service_role is admitted without a database round trip.
  if (caller.role == "service_role") return true;
  auto lease = gw.pool.acquire();
  // A probe row, made as the server before the caller's role is taken, that
  // the caller may see only if the policies let it read the topic; the
  // transaction rolls back, so the probe never existed.
  std::vector<Statement> probe{
      {"with probe as (insert into realtime.messages (topic, extension, event, payload, private) "
       "values ($1, 'broadcast', 'join_probe', '{}'::jsonb, true) returning id) "
       "select set_config('quillora.join_probe', id::text, true) from probe",
       {topic}}};
  auto results = run_as(gw, *lease, caller, "JOIN", topic,
                        {topic_setting(topic),
                         {"select 1 from realtime.messages where id = current_setting('quillora.join_probe')::uuid",
                          {}}},
                        false, std::move(probe));
  // Result 0 is the topic setting, result 1 the probe lookup; exactly one row means the caller's
  // policies let it see the topic's message.
  return results.at(1).rows() == 1;
}

bool may_send(Gateway& gw, const Caller& caller, const std::string& topic, const std::string& event,
              const nlohmann::json& payload) {
  auto lease = gw.pool.acquire();
  // The insert runs as the caller, so a policy refusal surfaces as a thrown database error rather
  // than false; reaching the return means the message was stored.
  run_as(gw, *lease, caller, "BROADCAST", topic,
         {topic_setting(topic),
          {"insert into realtime.messages (topic, extension, event, payload, private) "
           "values ($1, 'broadcast', $2, $3::jsonb, true)",
           {topic, event, payload.dump()}}});
  return true;
}

}  // namespace qb
