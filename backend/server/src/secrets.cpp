/*
 * Loads the server's three secrets from a JSON file, or generates and stores them when the file is
 * absent. An existing file must parse as an object and pass shape checks, or start-up throws. A
 * new file is written under a temporary name with mode 0600 and then hard-linked into place, so
 * its full contents are there as soon as the name exists.
 */
#include "secrets.hpp"

#include "crypto.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace qb {

Secrets load_or_create_secrets(const std::string& file) {
  namespace fs = std::filesystem;
  if (fs::exists(file)) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error("secrets file is not valid JSON: " + file);
    Secrets s{j.value("jwt_secret", ""), j.value("publishable_key", ""), j.value("secret_key", "")};
    // A publishable key of 46 characters matches the 15-character sb_publishable_ prefix plus the
    // 31 random characters generated below.
    if (s.jwt_secret.size() < 32 || s.publishable_key.size() != 46 || s.secret_key.rfind("sb_secret_", 0) != 0)
      throw std::runtime_error("secrets file is incomplete: " + file);
    // Whoever created it, only the owner may read it.
    ::chmod(file.c_str(), 0600);
    return s;
  }
  fs::create_directories(fs::path(file).parent_path());
  ::chmod(fs::path(file).parent_path().c_str(), 0700);
  Secrets s{random_token(48), "sb_publishable_" + random_alnum(31), "sb_secret_" + random_alnum(36)};
  nlohmann::json j = {{"jwt_secret", s.jwt_secret},
                      {"publishable_key", s.publishable_key},
                      {"secret_key", s.secret_key}};
  std::string text = j.dump(2) + "\n";
  std::string tmp = file + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write secrets file: " + file);
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write secrets file: " + file);
  // Another process may have created it meanwhile; theirs wins.
  if (::link(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return load_or_create_secrets(file);
  }
  ::unlink(tmp.c_str());
  return s;
}

}  // namespace qb
