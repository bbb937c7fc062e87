// quillora-backend --listen 127.0.0.1:54321 --db "<libpq conninfo>" [--root <repo>] [--state <dir>]
//                  [--hosted-quotas free|pro|team]
//                  [--student-url http://host:port] [--publishable-key sb_publishable_...]
#include "housekeeping.hpp"
#include "install_paths.hpp"
#include "room.hpp"
#include "server.hpp"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

// The user's data folder for an installed server run by hand; the host passes --state itself.
std::filesystem::path user_data_folder() {
  // XDG_DATA_HOME counts only when it is an absolute path; otherwise the folder sits under HOME,
  // or under the working directory when HOME is unset, e.g. HOME=/home/u gives
  // /home/u/.local/share/quillora.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / "quillora";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".local/share/quillora";
}

}  // namespace

// Reads the flags in order into a Config, checks them, then builds the Gateway and hands it to
// serve; usage errors exit with status 2, failures while starting or serving with 1, otherwise
// serve's result is returned.
int main(int argc, char** argv) {
  qb::Config cfg;
  std::string listen = "127.0.0.1:54321";
  std::string pinned_student_url;
  std::string publishable_key;
  bool root_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the following argument as this flag's value; a flag given last with no value ends
    // the process with status 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "backend: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    // Each flag overwrites what an earlier one set; the burst and in-flight limits are floored at
    // 1 and the rate at 0.001 per second, so a zero still lets something through.
    if (a == "--listen") listen = next();
    else if (a == "--db") cfg.conninfo = next();
    else if (a == "--root") {
      cfg.root = next();
      root_given = true;
    } else if (a == "--state") cfg.state = next();
    else if (a == "--publishable-key") publishable_key = next();
    else if (a == "--student-url") pinned_student_url = next();
    else if (a == "--threads") cfg.threads = std::stoul(next());
    else if (a == "--max-rows") cfg.max_rows = std::stoul(next());
    else if (a == "--signup-burst") cfg.limits.signup_burst = std::max(1UL, std::stoul(next()));
    else if (a == "--signups-per-second") cfg.limits.signups_per_second = std::max(0.001, std::stod(next()));
    else if (a == "--requests-in-flight-per-address") cfg.limits.in_flight = std::max(1UL, std::stoul(next()));
    else if (a == "--requests-waiting-per-address") cfg.limits.waiting = std::stoul(next());
    else if (a == "--hosted-quotas") {
      std::string plan = next();
      cfg.hosted_quotas = qb::quota_plan(plan);
      if (!cfg.hosted_quotas) {
        std::cerr << "backend: --hosted-quotas takes free, pro or team\n";
        return 2;
      }
      // A plan replaces the sign-up burst and rate with its sign-in figures; a --signup-burst or
      // --signups-per-second given after --hosted-quotas overrides them again, one given before is
      // lost.
      cfg.limits.signup_burst = cfg.hosted_quotas->signin_burst;
      cfg.limits.signups_per_second = cfg.hosted_quotas->signins_per_second;
    } else if (a == "--access-token-ttl") cfg.access_token_ttl = std::max(1L, std::stol(next()));
    else if (a == "--housekeeping-interval" || a.rfind("--housekeeping-interval=", 0) == 0) {
      // The bare flag is exactly 23 characters and takes the next argument;
      // --housekeeping-interval=60s is longer and its value starts after the '=' at index 23.
      std::string v = a.size() > 23 ? a.substr(24) : next();
      auto d = qb::parse_duration(v);
      if (!d) {
        std::cerr << "backend: --housekeeping-interval takes a duration such as 60s or 500ms\n";
        return 2;
      }
      cfg.housekeeping_interval = *d;
    } else {
      std::cerr << "usage: quillora-backend [--listen host:port] --db <conninfo> [--root <repo>] [--state <dir>] "
                   "[--publishable-key key] [--threads n] "
                   "[--access-token-ttl seconds] [--housekeeping-interval 60s] [--max-rows n] "
                   "[--student-url http://host:port] [--signup-burst n] "
                   "[--signups-per-second x] [--requests-in-flight-per-address n] "
                   "[--requests-waiting-per-address n] [--hosted-quotas free|pro|team]\n";
      return 2;
    }
  }
  // The last colon splits host from port, so [::1]:54321 gives host [::1], which the bracket check
  // below turns into ::1.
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
  if (!publishable_key.empty() && !qb::valid_publishable_key(publishable_key)) {
    std::cerr << "backend: --publishable-key takes sb_publishable_ and 31 letters or digits\n";
    return 2;
  }
  // An installed server finds its files beside itself; one in a build tree is
  // told --root, or runs from the checkout.
  std::error_code ec;
  // A failure to resolve /proc/self/exe is kept in ec and only turns off the installed layout
  // instead of throwing.
  const auto installed = qb::installed_root(std::filesystem::canonical("/proc/self/exe", ec));
  // An explicit --root always wins; otherwise the installed folder is used only if it was found
  // and is a directory.
  const bool from_install = !root_given && !ec && installed && std::filesystem::is_directory(*installed);
  if (from_install) cfg.root = installed->string();
  // Without --state, e.g. --root /src/q outside an install gives /src/q/.local.
  if (cfg.state.empty())
    cfg.state = from_install ? user_data_folder().string() : (std::filesystem::path(cfg.root) / ".local").string();
  ::signal(SIGPIPE, SIG_IGN);
  // Any std::exception from here on is printed and ends the process with status 1.
  try {
    auto secrets = qb::load_or_create_secrets((std::filesystem::path(cfg.state) / "backend/secrets.json").string());
    // The clients of an installed program carry the key they were built with;
    // it is public (every phone receives it), unlike the two secrets beside it.
    if (!publishable_key.empty()) secrets.publishable_key = publishable_key;
    qb::prepare_database(cfg);
    qb::Gateway gw(cfg, secrets);
    qb::load_role_settings(gw);
    gw.public_url = "http://" + listen;
    // A host that is not loopback means room mode, and only then is the default IPv4 route looked
    // up for the student address.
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
