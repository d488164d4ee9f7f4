// The traceroute engines over a real four-hop route in network namespaces, through tralbex-cli.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "netns.h"
#include "trace_topology.h"

namespace tralbex::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
}
// A time as the lines show it: "0.06", "-0.25", "12".
bool IsTime(const std::string& text) {
  return !text.empty() && text.find_first_not_of("-.0123456789") == std::string::npos;
}
bool IsAddress(const std::string& text) {
  return !text.empty() && text.find_first_not_of(".0123456789") == std::string::npos;
}
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) {
    if (separator == ' ' && field.empty()) continue;
    field.erase(0, field.find_first_not_of(' '));
    field.erase(field.find_last_not_of(' ') + 1);
    out.push_back(field);
  }
  return out;
}

// The addresses of lines "HOP ADDRESS ..." (traceroute) and "HOP ADDRESS: time=N ms" (the raw engines).
std::vector<std::string> SpacedHops(const std::string& output, bool rawEngine) {
  std::vector<std::string> hops;
  std::istringstream in(output);
  for (std::string l; std::getline(in, l);) {
    std::vector<std::string> words = Split(l, ' ');
    if (words.size() < 2 || !IsNumber(words[0])) continue;
    std::string address = words[1];
    if (rawEngine) {
      if (address.empty() || address.back() != ':' || words.size() < 3 || words[2].rfind("time=", 0) != 0) continue;
      address.pop_back();
    }
    if (IsAddress(address)) hops.push_back(address);
  }
  return hops;
}

class TraceRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    std::string error;
    ASSERT_TRUE(topology_.Build(&error)) << error;
    home_ = std::make_unique<TempDir>("trace-home");
  }

  // tralbex-cli trace inside the client namespace, with a settings folder of its own.
  RunResult Cli(std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "HOME=" + home_->Path(), "XDG_CONFIG_HOME=" + home_->Path(),
                                     BinDir() + "/tralbex-cli", "trace", "--timeout", "900"};
    argv.insert(argv.end(), args.begin(), args.end());
    return topology_.Client().Exec(argv, 60);
  }

  // The hop addresses of the echo-service engine's lines ("N\tAVG\tDIFF\tADDRESS...").
  static std::vector<std::string> EchoHops(const std::string& output) {
    std::vector<std::string> hops;
    std::istringstream in(output);
    for (std::string l; std::getline(in, l);) {
      std::vector<std::string> fields = Split(l, '\t');
      if (fields.size() >= 4 && IsNumber(fields[0]) && IsTime(fields[1]) && IsTime(fields[2]))
        hops.push_back(Split(fields[3], ' ').front());
    }
    return hops;
  }

  TraceTopology topology_;
  std::unique_ptr<TempDir> home_;
};

TEST_F(TraceRoute, EchoEngineReachesTheDestinationLikeTraceroute) {
  TRALBEX_REQUIRE_PROGRAM("traceroute");
  RunResult ours = Cli({"--no-resolve", "--engine", "echo", TraceTopology::kDestination});
  ASSERT_EQ(ours.status, 0) << ours.output;
  EXPECT_THAT(ours.output, HasSubstr("Tracing route to 10.9.3.2\n"));
  EXPECT_THAT(ours.output, HasSubstr("bytes from 10.9.3.2: time="));
  EXPECT_THAT(ours.output, HasSubstr("\n 4\t"));
  EXPECT_THAT(ours.output, HasSubstr("host reached\n"));
  EXPECT_THAT(ours.output, HasSubstr("End time "));
  const std::vector<std::string> hops = EchoHops(ours.output);
  EXPECT_THAT(hops, ElementsAreArray(TraceTopology::kHops)) << ours.output;

  RunResult theirs = topology_.Client().Exec({"traceroute", "-I", "-n", "-q", "2", TraceTopology::kDestination});
  ASSERT_EQ(theirs.status, 0) << theirs.output;
  const std::vector<std::string> reference = SpacedHops(theirs.output, false);
  EXPECT_EQ(reference.size(), 4u) << theirs.output;
  EXPECT_EQ(hops, reference) << theirs.output;
}

TEST_F(TraceRoute, HopNamesComeFromTheHostsFile) {
  RunResult r = Cli({"--engine", "echo", TraceTopology::kDestination});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("\t10.9.0.1       \tr1.test\n"));
  EXPECT_THAT(r.output, HasSubstr("\t10.9.3.2       \tdest.test\n"));
}

TEST_F(TraceRoute, SilentRouterShowsAStarLineAndTheTraceGoesOn) {
  ASSERT_EQ(topology_.Router(2)
                .Sh("nft add table ip quiet && "
                    "nft add chain ip quiet out '{ type filter hook output priority 0; }' && "
                    "nft add rule ip quiet out icmp type time-exceeded drop")
                .status,
            0);
  RunResult r = Cli({"--no-resolve", "--engine", "echo", TraceTopology::kDestination});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("\n 2\t*\t*\tTimed out\n"));
  EXPECT_THAT(EchoHops(r.output), ElementsAreArray({"10.9.0.1", "10.9.2.2", "10.9.3.2"})) << r.output;
  EXPECT_THAT(r.output, HasSubstr("host reached\n"));
}

TEST_F(TraceRoute, UnreachableDestinationEndsNotReached) {
  // A trace through r3 just before: its time-exceeded answers must not cost the unreachable of the next.
  ASSERT_EQ(Cli({"--no-resolve", "--engine", "echo", TraceTopology::kDestination}).status, 0);
  RunResult r = Cli({"--no-resolve", "--engine", "echo", TraceTopology::kBeyond});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_THAT(EchoHops(r.output), ElementsAreArray({"10.9.0.1", "10.9.1.2"})) << r.output;
  EXPECT_THAT(r.output, ::testing::EndsWith("not reached\n"));
  EXPECT_THAT(r.output, ::testing::Not(HasSubstr("\n 3\t")));
}

// The rows of the per-hop table a repeated trace ends with: hop -> {address, sent, lost}.
struct TableRow {
  std::string address;
  int sent = -1;
  int lost = -1;
};
std::map<int, TableRow> StatsTable(const std::string& output) {
  std::map<int, TableRow> rows;
  const std::size_t header = output.find("Hop  Address");
  if (header == std::string::npos) return rows;
  std::istringstream in(output.substr(header));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> words = Split(line, ' ');
    if (words.size() < 9 || !IsNumber(words[0])) break;
    rows[std::stoi(words[0])] = {words[1], std::stoi(words[2]), std::stoi(words[3])};
  }
  return rows;
}

TEST_F(TraceRoute, ContinuousCountsEveryEchoPerHop) {
  // r2 sends no time-exceeded: its hop loses the one echo of each round (no second echo follows a lost one).
  ASSERT_EQ(topology_.Router(2)
                .Sh("nft add table ip quiet && "
                    "nft add chain ip quiet out '{ type filter hook output priority 0; }' && "
                    "nft add rule ip quiet out icmp type time-exceeded drop")
                .status,
            0);
  RunResult r = Cli({"--no-resolve", "--engine", "echo", "--continuous", "3", TraceTopology::kDestination});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::map<int, TableRow> rows = StatsTable(r.output);
  ASSERT_EQ(rows.size(), 4u) << r.output;
  const struct {
    int hop;
    const char* address;
    int sent, lost;
  } expected[] = {{1, "10.9.0.1", 6, 0}, {2, "*", 3, 3}, {3, "10.9.2.2", 6, 0}, {4, "10.9.3.2", 6, 0}};
  for (const auto& e : expected) {
    const TableRow& row = rows.at(e.hop);
    EXPECT_EQ(row.address, e.address) << e.hop << "\n" << r.output;
    EXPECT_EQ(row.sent, e.sent) << e.hop << "\n" << r.output;
    EXPECT_EQ(row.lost, e.lost) << e.hop << "\n" << r.output;
  }
  // Three passes, each with its end.
  std::size_t reached = 0;
  for (std::size_t at = r.output.find("host reached\n"); at != std::string::npos;
       at = r.output.find("host reached\n", at + 1))
    ++reached;
  EXPECT_EQ(reached, 3u) << r.output;
}

TEST_F(TraceRoute, CtrlCEndsAnEndlessTraceWithItsTable) {
  TRALBEX_REQUIRE_PROGRAM("timeout");
  RunResult r = topology_.Client().Exec(
      {"env", "HOME=" + home_->Path(), "XDG_CONFIG_HOME=" + home_->Path(), "timeout", "--preserve-status", "-s", "INT",
       "3", BinDir() + "/tralbex-cli", "trace", "--timeout", "900", "--no-resolve", "--engine", "echo",
       "--continuous", "0", TraceTopology::kDestination});
  EXPECT_EQ(r.status, 130) << r.output;
  const std::map<int, TableRow> rows = StatsTable(r.output);
  ASSERT_EQ(rows.size(), 4u) << r.output;
  for (const auto& [hop, row] : rows) {
    EXPECT_EQ(row.address, TraceTopology::kHops[static_cast<std::size_t>(hop - 1)]) << r.output;
    EXPECT_GE(row.sent, 2) << r.output;  // at least the first round, which takes milliseconds
    EXPECT_EQ(row.lost, 0) << r.output;
  }
}

TEST_F(TraceRoute, JsonDocumentOfATrace) {
  RunResult r = Cli({"--json", "--engine", "echo", TraceTopology::kDestination});
  ASSERT_EQ(r.status, 0) << r.output;
  const nlohmann::json doc = nlohmann::json::parse(r.output, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.output;
  EXPECT_EQ(doc["tool"], "trace");
  EXPECT_EQ(doc["inputs"]["host"], TraceTopology::kDestination);
  EXPECT_EQ(doc["inputs"]["timeout_ms"], 900);
  EXPECT_EQ(doc["inputs"]["engine"], "echo");
  EXPECT_TRUE(doc["inputs"]["continuous"].is_null());
  ASSERT_EQ(doc["rows"].size(), 4u) << r.output;
  const char* names[] = {"r1.test", "r2.test", "r3.test", "dest.test"};
  for (std::size_t i = 0; i < 4; ++i) {
    const nlohmann::json& row = doc["rows"][i];
    EXPECT_EQ(row["hop"], i + 1);
    EXPECT_EQ(row["address"], TraceTopology::kHops[i]);
    EXPECT_EQ(row["name"], names[i]);
    ASSERT_TRUE(row["rtt_ms"].is_number()) << row;
    EXPECT_GE(row["rtt_ms"].get<double>(), 0.0);
    EXPECT_LT(row["rtt_ms"].get<double>(), 900.0);
  }
  EXPECT_EQ(doc["summary"]["reached"], true);
  EXPECT_EQ(doc["summary"]["hops"], 4);
  EXPECT_EQ(doc["outcome"]["status"], "ok");
  EXPECT_EQ(doc["outcome"]["exit"], 0);

  // Not reached: a silent destination gives null times and the failed outcome with the last line.
  ASSERT_EQ(topology_.Dest()
                .Sh("nft add table ip quiet && "
                    "nft add chain ip quiet in '{ type filter hook input priority 0; }' && "
                    "nft add rule ip quiet in icmp type echo-request drop")
                .status,
            0);
  r = Cli({"--json", "--no-resolve", "--max-hops", "5", "--engine", "echo", "--continuous", "1",
           TraceTopology::kDestination});
  EXPECT_EQ(r.status, 1) << r.output;
  const nlohmann::json lost = nlohmann::json::parse(r.output, nullptr, false);
  ASSERT_FALSE(lost.is_discarded()) << r.output;
  EXPECT_EQ(lost["inputs"]["continuous"], 1);
  ASSERT_EQ(lost["rows"].size(), 5u) << r.output;
  EXPECT_EQ(lost["rows"][0]["sent"], 2);
  EXPECT_EQ(lost["rows"][0]["lost"], 0);
  EXPECT_TRUE(lost["rows"][0]["best_ms"].is_number());
  EXPECT_TRUE(lost["rows"][0]["name"].is_null());
  for (std::size_t i = 3; i < 5; ++i) {
    const nlohmann::json& row = lost["rows"][i];
    EXPECT_TRUE(row["address"].is_null()) << row;
    EXPECT_TRUE(row["rtt_ms"].is_null()) << row;
    EXPECT_TRUE(row["worst_ms"].is_null()) << row;
    EXPECT_EQ(row["sent"], 1) << row;
    EXPECT_EQ(row["lost"], 1) << row;
    EXPECT_EQ(row["loss_percent"], 100.0) << row;
  }
  EXPECT_EQ(lost["summary"]["reached"], false);
  EXPECT_EQ(lost["summary"]["hops"], 5);
  EXPECT_EQ(lost["summary"]["rounds"], 1);
  EXPECT_EQ(lost["outcome"]["status"], "failed");
  EXPECT_EQ(lost["outcome"]["message"], "not reached");
}

TEST_F(TraceRoute, JsonDocumentOfTheRawEngines) {
  for (const char* engine : {"raw", "raw-ip"}) {
    RunResult r = Cli({"--json", "--no-resolve", "--engine", engine, TraceTopology::kDestination});
    ASSERT_EQ(r.status, 0) << engine << "\n" << r.output;
    const nlohmann::json doc = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.output;
    EXPECT_EQ(doc["inputs"]["engine"], engine);
    ASSERT_EQ(doc["rows"].size(), 4u) << r.output;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(doc["rows"][i]["address"], TraceTopology::kHops[i]) << engine;
      EXPECT_TRUE(doc["rows"][i]["rtt_ms"].is_number()) << engine;
      EXPECT_TRUE(doc["rows"][i]["status"].is_null()) << engine;
    }
    EXPECT_EQ(doc["summary"]["reached"], true) << engine;
    EXPECT_EQ(doc["summary"]["hops"], 4) << engine;
  }
  // Beyond r3: its network unreachable is named by type, with no time, and the run fails (this engine
  // goes on after an unreachable, up to one hop short of the maximum).
  RunResult r = Cli({"--json", "--no-resolve", "--max-hops", "5", "--engine", "raw", TraceTopology::kBeyond});
  EXPECT_EQ(r.status, 1) << r.output;
  const nlohmann::json doc = nlohmann::json::parse(r.output, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.output;
  ASSERT_EQ(doc["rows"].size(), 4u) << r.output;
  EXPECT_EQ(doc["summary"]["hops"], 4);
  EXPECT_EQ(doc["rows"][2]["address"], "10.9.2.2") << r.output;
  EXPECT_EQ(doc["rows"][2]["status"], "DestUnrchbl");
  EXPECT_TRUE(doc["rows"][2]["rtt_ms"].is_null());
  EXPECT_EQ(doc["outcome"]["status"], "failed");
  EXPECT_EQ(doc["outcome"]["message"], "not reached");
}

TEST_F(TraceRoute, BadHostTexts) {
  struct Case {
    const char* host;
    const char* expected;
    int status;
  } cases[] = {
      {"nosuch.invalid", "Failed to resolve name nosuch.invalid\n", 1},
      {"nosuch.invalid,10.9.1.2", "Failed to resolve name nosuch.invalid\n", 1},
      {"0.0.0.0", "trace: no host given\n", 2},
      {"255.255.255.255", "Invalid Address 255.255.255.255\n", 1},
  };
  for (const auto& c : cases) {
    RunResult r = Cli({"--no-resolve", "--engine", "echo", c.host});
    EXPECT_EQ(r.status, c.status) << c.host << "\n" << r.output;
    EXPECT_THAT(r.output, HasSubstr(c.expected)) << c.host;
  }
}

TEST_F(TraceRoute, RawEnginesRefusedSayWhatToDo) {
  TRALBEX_REQUIRE_PROGRAM("setpriv");
  ASSERT_EQ(chmod(home_->Path().c_str(), 0755), 0);
  for (const char* engine : {"raw", "raw-ip"}) {
    RunResult r = topology_.Client().Exec(
        {"env", "HOME=" + home_->Path(), "XDG_CONFIG_HOME=" + home_->Path(), "setpriv", "--reuid=65534",
         "--regid=65534", "--clear-groups", BinDir() + "/tralbex-cli", "trace", "--timeout", "900", "--no-resolve",
         "--engine", engine, TraceTopology::kDestination});
    EXPECT_EQ(r.status, 1) << engine << "\n" << r.output;
    EXPECT_THAT(r.output, HasSubstr("can't create raw send socket 10013\n")) << engine;
    EXPECT_THAT(r.output, HasSubstr("Raw ICMP sockets need CAP_NET_RAW")) << engine;
    EXPECT_THAT(r.output, HasSubstr("setcap cap_net_raw+ep")) << engine;
  }
}

// A client whose ping_group_range admits nobody: root traces over a raw socket without being asked; a
// user without CAP_NET_RAW gets one message on stderr that says what to change, and nothing starts.
TEST_F(TraceRoute, WithoutTheDatagramServiceRootGoesRawAndAUserIsToldWhatToDo) {
  TRALBEX_REQUIRE_PROGRAM("setpriv");
  ASSERT_EQ(topology_.Client().Sh("echo '1 0' > /proc/sys/net/ipv4/ping_group_range").status, 0);
  RunResult root = Cli({"--no-resolve", TraceTopology::kDestination});
  ASSERT_EQ(root.status, 0) << root.output;
  EXPECT_THAT(SpacedHops(root.output, true), ElementsAreArray(TraceTopology::kHops)) << root.output;
  EXPECT_THAT(root.output, ::testing::EndsWith("host reached\n"));

  ASSERT_EQ(chmod(home_->Path().c_str(), 0755), 0);
  RunResult user = topology_.Client().Exec(
      {"env", "HOME=" + home_->Path(), "XDG_CONFIG_HOME=" + home_->Path(), "setpriv", "--reuid=65534",
       "--regid=65534", "--clear-groups", BinDir() + "/tralbex-cli", "trace", "--timeout", "900", "--no-resolve",
       TraceTopology::kDestination});
  EXPECT_EQ(user.status, 1) << user.output;
  for (const char* advice : {"sysctl -w net.ipv4.ping_group_range", "setcap cap_net_raw+ep", "root", "--engine raw"})
    EXPECT_THAT(user.output, HasSubstr(advice)) << advice;
  EXPECT_EQ(std::count(user.output.begin(), user.output.end(), '\n'), 1) << "one message\n" << user.output;
}

TEST_F(TraceRoute, RawEnginesReachTheDestination) {
  for (const char* engine : {"raw", "raw-ip"}) {
    RunResult r = Cli({"--no-resolve", "--engine", engine, TraceTopology::kDestination});
    ASSERT_EQ(r.status, 0) << engine << "\n" << r.output;
    const std::vector<std::string> hops = SpacedHops(r.output, true);
    EXPECT_THAT(hops, ElementsAreArray(TraceTopology::kHops)) << engine << "\n" << r.output;
    EXPECT_THAT(r.output, ::testing::EndsWith("host reached\n")) << engine;
  }
}

TEST_F(TraceRoute, RawEnginesProbeOneHopFewer) {
  // The destination keeps quiet: the echo-service engine probes hops 1-5, the raw engines hops 1-4.
  ASSERT_EQ(topology_.Dest()
                .Sh("nft add table ip quiet && "
                    "nft add chain ip quiet in '{ type filter hook input priority 0; }' && "
                    "nft add rule ip quiet in icmp type echo-request drop")
                .status,
            0);
  struct Case {
    const char* engine;
    const char* lastLine;
    const char* beyond;
  } cases[] = {
      {"echo", "\n 5\t*\t*\tTimed out\n", "\n 6\t"},
      {"raw", "\n 4      *      * \n", "\n 5 "},
      {"raw-ip", "\n 4      *      * \n", "\n 5 "},
  };
  for (const auto& c : cases) {
    // A maximum of 2 is raised to 5, as on the page.
    RunResult r = Cli({"--no-resolve", "--max-hops", "2", "--engine", c.engine, TraceTopology::kDestination});
    EXPECT_EQ(r.status, 1) << c.engine << "\n" << r.output;
    EXPECT_THAT(r.output, HasSubstr(c.lastLine)) << c.engine << "\n" << r.output;
    EXPECT_THAT(r.output, ::testing::EndsWith("not reached\n")) << c.engine;
    EXPECT_THAT(r.output, ::testing::Not(HasSubstr(c.beyond))) << c.engine;
  }
}

TEST_F(TraceRoute, LooseSourceRouteThroughTheRouters) {
  // Routers and hosts honour source routes here (replies and errors come back along the reversed route);
  // the probes go via r2's far address and still reach the end.
  ASSERT_EQ(topology_.Client().Sh("sysctl -qw net.ipv4.conf.all.accept_source_route=1 "
                                  "net.ipv4.conf.c0.accept_source_route=1").status, 0);
  for (int n = 1; n <= 3; ++n)
    ASSERT_EQ(topology_.Router(n).Sh("sysctl -qw net.ipv4.conf.all.accept_source_route=1 "
                                     "net.ipv4.conf.default.accept_source_route=1 && "
                                     "for i in w0 e0; do sysctl -qw net.ipv4.conf.$i.accept_source_route=1; done")
                  .status,
              0);
  ASSERT_EQ(topology_.Dest().Sh("sysctl -qw net.ipv4.conf.all.accept_source_route=1 "
                                "net.ipv4.conf.w0.accept_source_route=1").status, 0);
  struct Case {
    const char* host;
    std::vector<std::string> hops;
  } cases[] = {
      {"10.9.3.2,10.9.2.1", {"10.9.0.1", "10.9.1.2", "10.9.2.2", "10.9.3.2"}},
      // Items that are not addresses are skipped: the route holds only the destination.
      {"dest.test,not-an-address,10.9.3", {"10.9.0.1", "10.9.1.2", "10.9.2.2", "10.9.3.2"}},
  };
  for (const auto& c : cases) {
    RunResult r = Cli({"--no-resolve", "--engine", "echo", c.host});
    EXPECT_EQ(r.status, 0) << c.host << "\n" << r.output;
    EXPECT_THAT(r.output, HasSubstr("Tracing route to 10.9.3.2\n")) << c.host;
    EXPECT_THAT(EchoHops(r.output), ElementsAreArray(c.hops)) << c.host << "\n" << r.output;
  }
}

}  // namespace
}  // namespace tralbex::testing
