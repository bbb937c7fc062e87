// Token verification. Arbitrary tokens verify only with claims that hold an
// expiry still ahead; a token signed here verifies with exactly the claims
// that were signed, and no longer once any byte of what was signed changes.
#include "check.hpp"
#include "jwt.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

using namespace qb;
using json = nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string secret = in.ConsumeRandomLengthString(64);
  if (secret.empty()) secret = "k";
  auto now = in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t(1) << 40);
  std::string token = in.ConsumeRandomLengthString(512);
  auto flip_at = in.ConsumeIntegral<std::size_t>();
  auto flip_to = in.ConsumeIntegral<unsigned char>();
  std::string claims_text = in.ConsumeRemainingBytesAsString();

  JwtResult r = jwt_verify(token, secret, now);
  if (r.ok()) {
    FUZZ_CHECK(r.claims.is_object());
    FUZZ_CHECK(r.claims.contains("exp") && r.claims["exp"].is_number());
    FUZZ_CHECK(r.claims["exp"].get<double>() > double(now));
    FUZZ_CHECK(!jwt_verify(token, secret + "x", now).ok());
  } else {
    FUZZ_CHECK(r.claims.is_null());
  }

  json claims = json::parse(claims_text, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) return 0;
  claims["exp"] = now + 60;
  std::string signed_token = jwt_sign(claims, secret);
  JwtResult back = jwt_verify(signed_token, secret, now);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(back.claims == claims);
  FUZZ_CHECK(jwt_verify(signed_token, secret, now + 60).error == JwtError::expired);

  // Any change to the header or the claims breaks the signature.
  std::size_t signed_part = signed_token.rfind('.');
  std::size_t at = flip_at % signed_part;
  if (static_cast<unsigned char>(signed_token[at]) != flip_to) {
    std::string tampered = signed_token;
    tampered[at] = static_cast<char>(flip_to);
    FUZZ_CHECK(!jwt_verify(tampered, secret, now).ok());
  }
  return 0;
}
