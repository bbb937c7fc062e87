#pragma once
// Who may join a channel and send on it: the policies on realtime.messages
// decide, checked in a transaction opened as every REST call's is (the
// caller's role, claims, client address and statement timeout).
#include "gateway.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qb {

// The identity a join or token refresh names: the access token in `payload`
// when it carries one, else `base` (the connection's key). nullopt with a
// reason when the token is refused.
std::optional<Caller> channel_caller(const Gateway& gw, const nlohmann::json& payload, const Caller& base,
                                     std::string& reason);

// Whether `caller` may read the channel `topic` (the name without "realtime:").
// Throws when the database cannot answer.
bool may_read(Gateway& gw, const Caller& caller, const std::string& topic);

// Stores `caller`'s broadcast as a message of `topic`, which the policies
// must let it write; throws when they do not.
bool may_send(Gateway& gw, const Caller& caller, const std::string& topic, const std::string& event,
              const nlohmann::json& payload);

}  // namespace qb
