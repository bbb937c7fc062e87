/*
 * Tests the pure planning functions for running the local database cluster and the backend server.
 * They cover deriving listen addresses from a configured URL, the cluster's socket-only settings
 * and connection string, the server's argument list and failure text, and the budget that stops
 * restarting a backend that keeps dying. Every test builds its paths from layout(), so each
 * expected string follows from those four fields.
 */
#include "core/backend_plan.h"

#include <gtest/gtest.h>

using namespace quillora::backend;

namespace {
// Every path expected below is derived from these fields. The socket directory is dataDir plus
// /pg/run, and the log file sits directly in dataDir.
Layout layout() {
  Layout l;
  l.dataDir = "/home/t/.local/share/quillora";
  l.pgBinDir = "/usr/lib/postgresql/15/bin";
  l.backendBin = "/usr/libexec/quillora/quillora-backend";
  l.shareDir = "/usr/share/quillora";
  return l;
}
}  // namespace

TEST(BackendPlan, ListenAddressComesFromTheBuildsPlainHttpAddress) {
  struct Case {
    const char* url;
    const char* listen;
  } cases[] = {
      {"http://127.0.0.1:54321", "127.0.0.1:54321"},
      {"http://127.0.0.1:54321/", "127.0.0.1:54321"},
      {"http://localhost:8000", "127.0.0.1:8000"},
      {"https://p.supabase.co", ""},
      {"http://127.0.0.1", ""},
      {"http://127.0.0.1:99999", ""},
      {"http://127.0.0.1:1/x; rm -rf /", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(listenAddress(c.url), c.listen) << c.url;
  // The room address keeps the port but binds every interface.
  EXPECT_EQ(roomListenAddress("127.0.0.1:54321"), "0.0.0.0:54321");
}

TEST(BackendPlan, TheClusterListensOnAPrivateSocketOnly) {
  const std::string conf = clusterSettings(layout());
  EXPECT_NE(conf.find("listen_addresses = ''\n"), std::string::npos);
  EXPECT_NE(conf.find("unix_socket_directories = '/home/t/.local/share/quillora/pg/run'"), std::string::npos);
  EXPECT_NE(conf.find("unix_socket_permissions = 0700"), std::string::npos);
  // The server reaches the cluster only through the socket directory, never over a network port.
  EXPECT_EQ(conninfo(layout()), "host=/home/t/.local/share/quillora/pg/run port=54322 user=postgres dbname=quillora");
}

TEST(BackendPlan, TheServerGetsItsFilesStateAndKey) {
  const auto args = backendArguments(layout(), "127.0.0.1:54321", "sb_publishable_x");
  const std::vector<std::string> want{"--listen",
                                      "127.0.0.1:54321",
                                      "--db",
                                      conninfo(layout()),
                                      "--root",
                                      "/usr/share/quillora",
                                      "--state",
                                      "/home/t/.local/share/quillora",
                                      "--publishable-key",
                                      "sb_publishable_x"};
  EXPECT_EQ(args, want);
  // With an empty key, the --publishable-key pair is left out, so the ten arguments above become
  // eight.
  EXPECT_EQ(backendArguments(layout(), "0.0.0.0:54321", "").size(), 8u);
  EXPECT_NE(failureMessage(layout()).find("/home/t/.local/share/quillora/quillora.log"), std::string::npos);
}

TEST(BackendPlan, ABackendThatKeepsDyingIsGivenUp) {
  using namespace std::chrono;
  RestartBudget budget;
  const auto t0 = RestartBudget::Clock::now();
  EXPECT_TRUE(budget.allow(t0));
  EXPECT_TRUE(budget.allow(t0 + seconds(10)));
  // The first two deaths are allowed; the third death 20 s after the first falls within a minute
  // and is refused.
  EXPECT_FALSE(budget.allow(t0 + seconds(20)));  // third death within a minute
  RestartBudget spaced;
  // Deaths two minutes apart never fill the budget, so all five restarts are allowed.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(spaced.allow(t0 + minutes(2) * i)) << i;
}
