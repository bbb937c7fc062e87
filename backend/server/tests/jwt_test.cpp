/*
 * Tests signing and verifying HS-style tokens with a shared secret, the error each failure
 * reports, the base64url codec and how the exp claim is read.
 */
#include "jwt.hpp"
#include "encoding.hpp"

#include <gtest/gtest.h>

using namespace qb;

TEST(Jwt, SignedTokenVerifiesWithItsClaims) {
  auto token = jwt_sign({{"sub", "u1"}, {"role", "authenticated"}, {"exp", 2000}}, "secret-one");
  // The time 1000 is before exp 2000, so the token verifies and its claims are returned.
  auto r = jwt_verify(token, "secret-one", 1000);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.claims["sub"], "u1");
  EXPECT_EQ(r.claims["role"], "authenticated");
}

TEST(Jwt, RefusesWrongSecretExpiryAndTampering) {
  auto token = jwt_sign({{"sub", "u1"}, {"role", "authenticated"}, {"exp", 2000}}, "secret-one");
  EXPECT_EQ(jwt_verify(token, "secret-two", 1000).error, JwtError::bad_signature);
  // At now equal to exp the token already counts as expired.
  EXPECT_EQ(jwt_verify(token, "secret-one", 2000).error, JwtError::expired);
  // Same signature, payload changed to another user.
  auto d1 = token.find('.'), d2 = token.rfind('.');
  // The forgery keeps the header and signature and swaps only the payload, which must fail the
  // signature check.
  std::string forged = token.substr(0, d1 + 1) + base64url_encode(R"({"sub":"u2","role":"authenticated","exp":2000})") +
                       token.substr(d2);
  EXPECT_EQ(jwt_verify(forged, "secret-one", 1000).error, JwtError::bad_signature);
}

TEST(Jwt, RefusesAlgNoneAndMalformedInput) {
  std::string none = base64url_encode(R"({"alg":"none","typ":"JWT"})") + "." +
                     base64url_encode(R"({"sub":"u","role":"authenticated","exp":9999999999})") + ".";
  // An alg of none is reported as unsupported_alg before any signature check. Inputs without
  // exactly three parts, or with parts that are not base64url, are malformed.
  EXPECT_EQ(jwt_verify(none, "k", 1).error, JwtError::unsupported_alg);
  for (std::string bad : {"", "abc", "a.b", "a.b.c.d", "!!.??.##"})
    EXPECT_EQ(jwt_verify(bad, "k", 1).error, JwtError::malformed) << bad;
}

TEST(Jwt, RefusesTokenWithoutExpiry) {
  auto token = jwt_sign({{"sub", "u1"}, {"role", "authenticated"}}, "k");
  // A token with a good signature but no exp is still refused.
  EXPECT_EQ(jwt_verify(token, "k", 1).error, JwtError::missing_claim);
}

// Lengths 0 to 39 cover every remainder modulo 3, so each padding case round-trips. The "-_8"
// output shows the URL alphabet without padding, and '+' and '/' are refused.
TEST(Base64Url, RoundTripsEveryLength) {
  std::string data;
  for (int i = 0; i < 40; ++i) {
    auto decoded = base64url_decode(base64url_encode(data));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, data);
    data += char(i * 37);
  }
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_FALSE(base64url_decode("a+b/"));
}

TEST(Jwt, TokenExpiryReadOneWay) {
  struct Case {
    const char* claims;
    std::optional<std::int64_t> want;
  };
  // A fractional exp rounds up (1999.5 gives 2000), a string exp or a non-object gives nothing,
  // and a value beyond int64 clamps to its maximum.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"exp":2000})", 2000},
           {R"({"exp":1999.5})", 2000},
           {R"({"exp":-3})", -3},
           {R"({"exp":"2000"})", std::nullopt},
           {R"({"sub":"u"})", std::nullopt},
           {R"([1])", std::nullopt},
           {R"({"exp":18446744073709551615})", std::numeric_limits<std::int64_t>::max()},
           {R"({"exp":1e300})", std::numeric_limits<std::int64_t>::max()},
       })
    EXPECT_EQ(token_expiry(nlohmann::json::parse(c.claims)), c.want) << c.claims;
  // A token that expires half a second after `now` is still good at `now`.
  auto token = jwt_sign({{"sub", "u1"}, {"role", "authenticated"}, {"exp", 1000.5}}, "k");
  // exp 1000.5 rounds to 1001, so the token is good at 1000 and expired at 1001.
  EXPECT_TRUE(jwt_verify(token, "k", 1000).ok());
  EXPECT_EQ(jwt_verify(token, "k", 1001).error, JwtError::expired);
}
