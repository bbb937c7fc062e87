#pragma once
#include <string>

namespace qb {

struct Secrets {
  std::string jwt_secret;
  std::string publishable_key;
  std::string secret_key;
};

// Reads <file>, or creates it owner-only with fresh values when absent.
Secrets load_or_create_secrets(const std::string& file);

}  // namespace qb
