// tralbex-cli throughput against a test host: over TCP to inetd's echo service and over ICMP echo.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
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
    // A veth round trip of a kilobyte takes well under 10 ms: two decimals, not a whole millisecond.
    EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(Time: +\d\.\d\d\tThroughput: )"))) << r.output;

    args.push_back("--json");
    RunResult j = hosts.Cli(args, {}, 60);
    ASSERT_EQ(j.status, 0) << what << "\n" << j.output;
    const nlohmann::json doc = nlohmann::json::parse(j.output, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(doc.is_object()) << what << ": not one JSON document: " << j.output;
    EXPECT_EQ(doc["tool"], "throughput");
    EXPECT_EQ(doc["inputs"]["address"], kWebServer);
    EXPECT_EQ(doc["inputs"]["transport"], tcp ? "tcp" : "icmp");
    ASSERT_EQ(doc["rows"].size(), 10u) << j.output;
    for (unsigned i = 0; i < 10; ++i) {
      const auto& row = doc["rows"][i];
      EXPECT_EQ(row["seq"], i + 1);
      EXPECT_EQ(row["bytes"], 100 * (i + 1));
      ASSERT_TRUE(row["rtt_ms"].is_number()) << row.dump();
      EXPECT_GT(row["rtt_ms"].get<double>(), 0.0) << row.dump();
      EXPECT_GT(row["rate_bps"].get<double>(), 0.0) << row.dump();
    }
    const auto& summary = doc["summary"];
    EXPECT_EQ(summary["packets"], 10);
    EXPECT_EQ(summary["bytes"], 11000);
    EXPECT_TRUE(summary["average_bps"].is_number()) << summary.dump();
    EXPECT_TRUE(summary["median_bps"].is_number()) << summary.dump();
    EXPECT_EQ(doc["outcome"]["status"], "ok");
  }
  // The client has no echo service: a refused connection, nothing measured.
  RunResult r = hosts.Cli({"throughput", kWebClient, "--tcp", "--count", "3"}, {}, 30);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("check write winsock error 10061"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("0 packets, 0 bytes in 0.00 ms. average:no response median:0 bits/sec"), std::string::npos)
      << r.output;
  RunResult j = hosts.Cli({"throughput", kWebClient, "--tcp", "--count", "3", "--json"}, {}, 30);
  EXPECT_EQ(j.status, 1) << j.output;
  const nlohmann::json doc = nlohmann::json::parse(j.output, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(doc.is_object()) << j.output;
  EXPECT_TRUE(doc["rows"].empty());
  EXPECT_EQ(doc["summary"]["packets"], 0);
  EXPECT_TRUE(doc["summary"]["average_bps"].is_null());
  EXPECT_EQ(doc["summary"]["average"], "no response");
  EXPECT_EQ(doc["outcome"]["status"], "failed");
  EXPECT_EQ(doc["outcome"]["message"], "check write winsock error 10061");
}

}  // namespace
}  // namespace tralbex::testing
