/*
 * Signs and verifies HS256 tokens and reads their expiry. jwt_verify checks in a fixed order: the
 * three dot-separated parts, base64url and JSON-object decoding, the alg header, the signature,
 * then exp. It reports the first failure it meets as a JwtError, which jwt_error_text turns into
 * the message a client reads.
 */
#include "jwt.hpp"

#include "crypto.hpp"
#include "encoding.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qb {

std::string jwt_sign(const nlohmann::json& claims, const std::string& secret) {
  // Encoded once and reused, so every token signed here starts with the same first part.
  static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string body = header + "." + base64url_encode(claims.dump());
  // The signature covers the encoded text header.payload, not the decoded JSON, and jwt_verify
  // recomputes it over that same text.
  return body + "." + base64url_encode(hmac_sha256(secret, body));
}

JwtResult jwt_verify(const std::string& token, const std::string& secret, std::int64_t now) {
  JwtResult r;
  auto d1 = token.find('.');
  auto d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
  // Exactly two dots are required; fewer, or a third one, make the token malformed.
  if (d1 == std::string::npos || d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos) {
    r.error = JwtError::malformed;
    return r;
  }
  auto header_raw = base64url_decode(std::string_view(token).substr(0, d1));
  auto payload_raw = base64url_decode(std::string_view(token).substr(d1 + 1, d2 - d1 - 1));
  auto sig = base64url_decode(std::string_view(token).substr(d2 + 1));
  if (!header_raw || !payload_raw || !sig) {
    r.error = JwtError::malformed;
    return r;
  }
  auto header = nlohmann::json::parse(*header_raw, nullptr, false);
  auto payload = nlohmann::json::parse(*payload_raw, nullptr, false);
  if (header.is_discarded() || payload.is_discarded() || !header.is_object() || !payload.is_object()) {
    r.error = JwtError::malformed;
    return r;
  }
  // Any other alg, or none, is refused before the signature is checked.
  if (!header.contains("alg") || header["alg"] != "HS256") {
    r.error = JwtError::unsupported_alg;
    return r;
  }
  // The HMAC is recomputed over the token text up to the second dot and compared with the decoded
  // third part.
  std::string expected = hmac_sha256(secret, std::string_view(token).substr(0, d2));
  if (!constant_time_equal(expected, *sig)) {
    r.error = JwtError::bad_signature;
    return r;
  }
  auto exp = token_expiry(payload);
  if (!exp) {
    r.error = JwtError::missing_claim;
    return r;
  }
  // An exp equal to now already counts as expired.
  if (*exp <= now) {
    r.error = JwtError::expired;
    return r;
  }
  r.claims = std::move(payload);
  return r;
}

std::optional<std::int64_t> token_expiry(const nlohmann::json& claims) {
  if (!claims.is_object()) return std::nullopt;
  auto it = claims.find("exp");
  if (it == claims.end() || !it->is_number()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // An unsigned exp above the int64 range is clamped to its maximum rather than wrapping to a
  // negative value.
  if (it->is_number_unsigned()) return std::int64_t(std::min<std::uint64_t>(it->get<std::uint64_t>(), kMax));
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // Example: exp 100.5 becomes 101, so the token is still good at now = 100 and expired from 101.
  double exp = std::ceil(it->get<double>());
  // Beyond the range of a second count: never, or long ago.
  if (exp >= 9.2e18) return kMax;
  if (exp <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(exp);
}

const char* jwt_error_text(JwtError e) {
  switch (e) {
    case JwtError::none: return "ok";
    case JwtError::malformed: return "invalid JWT: unable to parse or verify signature, token is malformed";
    case JwtError::bad_signature: return "invalid JWT: unable to parse or verify signature, signature is invalid";
    case JwtError::unsupported_alg:
      return "invalid JWT: unable to parse or verify signature, signing method is not allowed";
    case JwtError::expired: return "invalid JWT: unable to parse or verify signature, token has expired";
    case JwtError::missing_claim: return "invalid JWT: unable to parse or verify signature, token has no expiry";
  }
  // Reached only for a value outside the listed enumerators.
  return "invalid JWT";
}

}  // namespace qb
