/*
 * Builds the paths, settings and argument lists that start a private PostgreSQL cluster and the
 * backend that uses it, all derived from one Layout whose dataDir holds the cluster, the socket
 * folder and the log. The cluster settings and conninfo name the same socket folder and the same
 * pgPort, so a change to one must be made to the other. listenAddress turns the build's URL into
 * host:port, and roomListenAddress widens it to every interface. RestartBudget keeps the times of
 * recent backend deaths and decides whether another start is allowed.
 */
#include "core/backend_plan.h"

#include <regex>

namespace quillora::backend {

std::string clusterDir(const Layout& l) { return l.dataDir + "/pg/data"; }
std::string socketDir(const Layout& l) { return l.dataDir + "/pg/run"; }
std::string logFile(const Layout& l) { return l.dataDir + "/quillora.log"; }

std::string clusterSettings(const Layout& l) {
  return "listen_addresses = ''\n"
         "unix_socket_directories = '" +
         socketDir(l) +
         "'\n"
         "unix_socket_permissions = 0700\n"
         "port = " +
         std::to_string(l.pgPort) +
         "\n"
         "max_connections = 100\n"
         "log_min_messages = warning\n";
}

std::vector<std::string> initdbArguments(const Layout& l) {
  // Trust is safe here only because the socket and its folder are the owner's alone.
  return {"-D", clusterDir(l), "-U", "postgres", "--auth=trust", "--encoding=UTF8", "--locale=C.UTF-8"};
}

std::string conninfo(const Layout& l) {
  return "host=" + socketDir(l) + " port=" + std::to_string(l.pgPort) + " user=postgres dbname=quillora";
}

std::string listenAddress(const std::string& url) {
  // Only http with an all-digit-and-dot host or "localhost", a port of up to five digits and an
  // optional trailing slash; https, paths and other host names give an empty result.
  static const std::regex plain(R"(^http://([0-9.]+|localhost):([0-9]{1,5})/?$)");
  std::smatch m;
  if (!std::regex_match(url, m, plain)) return {};
  const std::string host = m[1] == "localhost" ? "127.0.0.1" : m[1].str();
  // Five digits at most, so stoi cannot overflow; 0 and 65536..99999 are refused on the next line.
  const int port = std::stoi(m[2]);
  if (port < 1 || port > 65535) return {};
  return host + ":" + std::to_string(port);
}

std::string roomListenAddress(const std::string& loopbackListen) {
  const auto colon = loopbackListen.rfind(':');
  return "0.0.0.0" + loopbackListen.substr(colon == std::string::npos ? loopbackListen.size() : colon);
}

std::vector<std::string> backendArguments(const Layout& l, const std::string& listen,
                                          const std::string& publishableKey) {
  std::vector<std::string> args{"--listen", listen, "--db", conninfo(l), "--root", l.shareDir, "--state", l.dataDir};
  // With an empty key the flag is left out entirely, not passed with an empty value.
  if (!publishableKey.empty()) args.insert(args.end(), {"--publishable-key", publishableKey});
  return args;
}

std::string failureMessage(const Layout& l) {
  return "Quillora could not prepare the class database. What went wrong is in " + logFile(l) + ".";
}

bool RestartBudget::allow(Clock::time_point now) {
  while (!deaths_.empty() && now - deaths_.front() > std::chrono::minutes(1)) deaths_.pop_front();
  // A refused start is recorded too. For example, deaths at 0 s and 20 s followed by one at 40 s
  // give three entries and false, while a death at 90 s first drops both older entries and is
  // allowed.
  deaths_.push_back(now);
  return deaths_.size() < 3;
}

}  // namespace quillora::backend
