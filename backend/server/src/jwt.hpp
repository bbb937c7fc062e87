#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qb {

std::string jwt_sign(const nlohmann::json& claims, const std::string& secret);

enum class JwtError { none, malformed, bad_signature, unsupported_alg, expired, missing_claim };

struct JwtResult {
  JwtError error = JwtError::none;
  nlohmann::json claims;
  bool ok() const { return error == JwtError::none; }
};

// HS256 only; the token must carry a numeric exp later than `now`.
JwtResult jwt_verify(const std::string& token, const std::string& secret, std::int64_t now);

const char* jwt_error_text(JwtError e);

// The second a token's claims stop being good: expired once it is <= now. A
// fractional exp counts up to the next whole second, so that whole-second
// comparisons agree with the exact one. nullopt when there is no numeric exp.
std::optional<std::int64_t> token_expiry(const nlohmann::json& claims);

}  // namespace qb
