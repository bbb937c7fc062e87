#pragma once
// What an installed host runs to give the teacher a class database of their
// own: the PostgreSQL cluster's settings, the backend's arguments, and when a
// backend that keeps dying is given up. Pure: the supervisor runs it.
#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace quillora::backend {

inline constexpr const char* kPreparing = "Preparing the class database…";

struct Layout {
  std::string dataDir;  // $XDG_DATA_HOME/quillora: cluster, secrets, logs
  std::string pgBinDir;
  std::string backendBin;
  std::string shareDir;  // the installed SQL and web apps
  int pgPort = 54322;    // names the socket file only: the cluster has no TCP listener
};

std::string clusterDir(const Layout& l);
std::string socketDir(const Layout& l);
std::string logFile(const Layout& l);

// Appended to the new cluster's postgresql.conf: Unix socket only, reachable by its owner only.
std::string clusterSettings(const Layout& l);
std::vector<std::string> initdbArguments(const Layout& l);
std::string conninfo(const Layout& l);

// "127.0.0.1:54321" from the build's "http://127.0.0.1:54321"; empty when it is no plain http address.
std::string listenAddress(const std::string& url);
// The same port on every interface: the room mode.
std::string roomListenAddress(const std::string& loopbackListen);

std::vector<std::string> backendArguments(const Layout& l, const std::string& listen,
                                          const std::string& publishableKey);

// The message the start screen shows when the database cannot be prepared.
std::string failureMessage(const Layout& l);

// Deaths of the backend within the last minute; one that dies three times in
// a minute is not started again (it would only fail the same way).
class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;
  bool allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> deaths_;
};

}  // namespace quillora::backend
