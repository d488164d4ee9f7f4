// Ctrl-C while a tool is still looking its host's name up, and the name server never answers: every
// tool ends at once with status 130 instead of after the system resolver's own time-out, and does not
// claim that the name failed to resolve. (time is left out: Ctrl-C lets its round in progress finish.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "netns.h"
#include "silent_dns.h"

namespace tralbex::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(CliLookupStop, CtrlCDuringTheNameLookupEndsEveryTool) {
  TRALBEX_REQUIRE_NETNS();
  Netns ns("cli-rslv");
  ASSERT_TRUE(ns.Ok()) << ns.Error();
  // The name is in no hosts line, so it is asked of the silent server.
  std::atomic<int> queries{0};
  auto server = ServeSilentDns(ns, queries);
  TempDir home("cli-rslv");
  const std::string host = "host.slow.test";

  struct Case {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"ping", {"ping", "--count", "1", host}},
      {"trace", {"trace", "--engine", "echo", host}},
      {"lookup", {"lookup", "--server", host, "name.test"}},
      {"ldap", {"ldap", "--server", host, "--base", "o=test", "Smith"}},
      {"snmp", {"snmp", host, "--community", "public", "--what", "sysDescr.0", "--get"}},
      {"http", {"http", "http://" + host + "/"}},
      {"quote", {"quote", host}},
      {"throughput", {"throughput", "--count", "1", host}},
      {"throughput --json", {"--json", "throughput", "--count", "1", host}},
      {"ping --json", {"--json", "ping", "--count", "1", host}},
  };
  for (const auto& c : cases) {
    const int before = queries.load();
    std::vector<std::string> argv = {"timeout", "--preserve-status", "-s", "INT", "1",
                                     "env", "HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path() + "/config",
                                     BinDir() + "/tralbex-cli"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto t0 = std::chrono::steady_clock::now();
    const RunResult r = ns.Exec(argv, 60);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(queries.load(), before) << c.tool << ": the stop came while the name was being looked up";
    EXPECT_FALSE(r.timedOut) << c.tool;
    EXPECT_EQ(r.status, 130) << c.tool << "\n" << r.output;
    // One second until Ctrl-C and room for a loaded machine; far below the resolver's 30 s.
    EXPECT_LT(took, 5000) << c.tool << "\n" << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("resolve"))) << c.tool << ": a stop is no failed lookup";
  }
}

}  // namespace
}  // namespace tralbex::testing
