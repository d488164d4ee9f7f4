// tralbex-cli throughput against a test host: over TCP to inetd's echo service and over ICMP echo.
#include <gtest/gtest.h>

#include <string>

#include "web_hosts.h"

namespace tralbex::testing {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ThroughputEcho, TcpEchoAndIcmpRuns) {
  TRALBEX_REQUIRE_NETNS();
  TRALBEX_REQUIRE_PROGRAM("inetd");
  WebHosts hosts;
  ASSERT_TRUE(hosts.Ok()) << hosts.Error();
  ASSERT_TRUE(hosts.StartEcho());
  for (bool tcp : {true, false}) {
    std::vector<std::string> args = {"throughput", kWebServer, "--count", "10", "--size", "1000", "--delay", "100"};
    if (tcp) args.push_back("--tcp");
    RunResult r = hosts.Cli(args, {}, 60);
    const char* what = tcp ? "tcp" : "icmp";
    EXPECT_EQ(r.status, 0) << what << "\n" << r.output;
    EXPECT_NE(r.output.find("Check 10.20.0.2 10/1000/1000/100; Start time "), std::string::npos) << r.output;
    EXPECT_EQ(Count(r.output, "Pkt:"), 10u) << what << "\n" << r.output;
    for (int size = 100; size <= 1000; size += 100) {
      char sent[64];
      std::snprintf(sent, sizeof sent, "Sent:%8d B\tRec:%8d B", size, size);
      EXPECT_NE(r.output.find(sent), std::string::npos) << what << ": " << size;
    }
    EXPECT_NE(r.output.find("10 packets, 11000 bytes in "), std::string::npos) << what << "\n" << r.output;
    EXPECT_NE(r.output.find(" median:"), std::string::npos) << what;
  }
  // The client has no echo service: a refused connection, nothing measured.
  RunResult r = hosts.Cli({"throughput", kWebClient, "--tcp", "--count", "3"}, {}, 30);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("check write winsock error 10061"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("0 packets, 0 bytes in 0 ms. average:no response median:0 bits/sec"), std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace tralbex::testing
