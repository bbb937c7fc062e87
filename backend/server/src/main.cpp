// quillora-backend --listen 127.0.0.1:54321 --db "<libpq conninfo>" --root <repo> [--student-url http://host:port]
#include "housekeeping.hpp"
#include "room.hpp"
#include "server.hpp"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
  qb::Config cfg;
  std::string listen = "127.0.0.1:54321";
  std::string pinned_student_url;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "backend: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--listen") listen = next();
    else if (a == "--db") cfg.conninfo = next();
    else if (a == "--root") cfg.root = next();
    else if (a == "--student-url") pinned_student_url = next();
    else if (a == "--threads") cfg.threads = std::stoul(next());
    else if (a == "--max-rows") cfg.max_rows = std::stoul(next());
    else if (a == "--signup-burst") cfg.limits.signup_burst = std::max(1UL, std::stoul(next()));
    else if (a == "--signups-per-second") cfg.limits.signups_per_second = std::max(0.001, std::stod(next()));
    else if (a == "--requests-in-flight-per-address") cfg.limits.in_flight = std::max(1UL, std::stoul(next()));
    else if (a == "--requests-waiting-per-address") cfg.limits.waiting = std::stoul(next());
    else if (a == "--access-token-ttl") cfg.access_token_ttl = std::max(1L, std::stol(next()));
    else if (a == "--housekeeping-interval" || a.rfind("--housekeeping-interval=", 0) == 0) {
      std::string v = a.size() > 23 ? a.substr(24) : next();
      auto d = qb::parse_duration(v);
      if (!d) {
        std::cerr << "backend: --housekeeping-interval takes a duration such as 60s or 500ms\n";
        return 2;
      }
      cfg.housekeeping_interval = *d;
    } else {
      std::cerr << "usage: quillora-backend [--listen host:port] --db <conninfo> [--root <repo>] [--threads n] "
                   "[--access-token-ttl seconds] [--housekeeping-interval 60s] [--max-rows n] "
                   "[--student-url http://host:port] [--signup-burst n] "
                   "[--signups-per-second x] [--requests-in-flight-per-address n] "
                   "[--requests-waiting-per-address n]\n";
      return 2;
    }
  }
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) {
    std::cerr << "backend: --listen takes host:port\n";
    return 2;
  }
  cfg.host = listen.substr(0, colon);
  if (cfg.host.size() > 2 && cfg.host.front() == '[' && cfg.host.back() == ']')
    cfg.host = cfg.host.substr(1, cfg.host.size() - 2);
  cfg.port = static_cast<unsigned short>(std::stoul(listen.substr(colon + 1)));
  if (cfg.conninfo.empty()) {
    std::cerr << "backend: --db is required\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  try {
    auto secrets = qb::load_or_create_secrets(
        (std::filesystem::path(cfg.root) / ".local/backend/secrets.json").string());
    qb::prepare_database(cfg);
    qb::Gateway gw(cfg, secrets);
    qb::load_role_settings(gw);
    gw.public_url = "http://" + listen;
    const bool room = !qb::is_loopback_host(cfg.host);
    auto student = qb::choose_student_address(cfg.host, cfg.port, pinned_student_url,
                                              room ? qb::default_route_ipv4() : std::nullopt);
    for (const auto& note : student.notes) std::cerr << note << "\n";
    gw.student_url = student.url;
    if (room) {
      std::cerr << "backend: room mode: " << listen << " is open to the network; students join at " << gw.student_url
                << "/join\n"
                << "backend: room mode: the secret key is accepted from loopback only\n";
    }
    return qb::serve(gw);
  } catch (const std::exception& e) {
    std::cerr << "backend: " << e.what() << "\n";
    return 1;
  }
}
