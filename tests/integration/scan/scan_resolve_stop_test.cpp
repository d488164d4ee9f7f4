// Stop during "Resolve Names" while the name server never answers: Ctrl-C ends tralbex-cli's scan
// within about one time-out instead of after the system resolver's own time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "netns.h"
#include "scan_network.h"
#include "silent_dns.h"

namespace tralbex::testing {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ScanResolveNames, CtrlCEndsTheScanWhileTheNameServerIsSilent) {
  TRALBEX_REQUIRE_NETNS();
  Netns ns("scan-rslv");
  ASSERT_TRUE(ns.Ok()) << ns.Error();
  // 127.0.0.2 answers ping on the loopback but has no line in hosts, so its name is asked of the
  // silent server.
  std::atomic<int> queries{0};
  auto server = ServeSilentDns(ns, queries);
  TempDir home("scan-rslv");

  const auto t0 = Clock::now();
  const RunResult r = ns.Exec({"timeout", "--preserve-status", "-s", "INT", "1.5", "env", "HOME=" + home.Path(),
                               "XDG_CONFIG_HOME=" + home.Path() + "/config", BinDir() + "/tralbex-cli", "scan",
                               "127.0.0.2", "127.0.0.2", "--services", "echo", "--all-ip", "--resolve"},
                              60);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  server.reset();

  EXPECT_GE(queries.load(), 1) << "the stop came while the name was being looked up";
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 130) << r.output;
  // 1.5 s until Ctrl-C, one time-out of 300 ms, and room for a loaded machine; far below the 30 s the
  // resolver would take.
  EXPECT_LT(took, 5000) << r.output;
  EXPECT_EQ(r.output.find("127.000.000.002"), std::string::npos) << "the host whose name was pending is not listed";
  EXPECT_NE(r.output.find("scan exit at 127.0.0.2"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tralbex::testing
