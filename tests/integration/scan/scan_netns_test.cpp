// The Scan tool against a namespace network with real services (inetd, named, listeners), hosts that
// answer ping only, hosts that drop ICMP or everything, and silent addresses; compared with nmap.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_json.h"
#include "net/sinks.h"
#include "netns.h"
#include "scan/scan.h"
#include "scan_network.h"

namespace tralbex::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kAllServices = {"--services", "dns,echo,ftp,gopher,nntp,pop3,smtp,time,http,imap4"};
const char* kNmapPorts = "7,21,25,37,53,70,80,110,119,143";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The hosts nmap's greppable output reports up, and the open TCP ports of each.
struct NmapView {
  std::set<std::string> up;
  std::map<std::string, std::vector<int>> open;
};

NmapView ParseNmap(const std::string& greppable) {
  NmapView v;
  for (const auto& line : Lines(greppable)) {
    if (line.rfind("Host: ", 0) != 0) continue;
    const std::string host = line.substr(6, line.find(' ', 6) - 6);
    if (line.find("Status: Up") != std::string::npos) v.up.insert(host);
    const auto ports = line.find("Ports: ");
    if (ports == std::string::npos) continue;
    v.up.insert(host);
    auto& list = v.open[host];
    std::istringstream in(line.substr(ports + 7));
    for (std::string item; std::getline(in, item, ',');) {
      while (!item.empty() && item.front() == ' ') item.erase(0, 1);
      if (item.find("/open/tcp/") != std::string::npos) list.push_back(std::stoi(item));
    }
  }
  return v;
}

std::string Padded(const std::string& dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted.c_str(), &a);
  return PaddedAddress(a.s_addr);
}

// The result line the scan should print for a host with these open ports.
std::string ExpectedLine(const std::string& host, const std::vector<int>& open) {
  std::string line = Padded(host);
  for (const auto& s : kScanServices) {
    for (int p : open) {
      if (p == s.port) line += s.label;
    }
  }
  return line;
}

class ScanHosts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    if (!NetnsAvailable(&why)) return;
    net_ = new ScanNetwork();
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    TRALBEX_REQUIRE_PROGRAM("inetd");
    TRALBEX_REQUIRE_PROGRAM("named");
    TRALBEX_REQUIRE_PROGRAM("nft");
    ASSERT_NE(net_, nullptr);
    ASSERT_TRUE(net_->Ok()) << net_->Error();
  }
  static RunResult Scan(std::vector<std::string> args) {
    args.insert(args.begin(), "scan");
    return net_->Cli(args);
  }
  static ScanNetwork* net_;
};
ScanNetwork* ScanHosts::net_ = nullptr;

TEST_F(ScanHosts, WholeSubnetMatchesNmap) {
  TRALBEX_REQUIRE_PROGRAM("nmap");
  // nmap's host discovery as root on a LAN asks ARP, so it also finds the hosts that drop ICMP; with
  // ICMP echo alone it finds the hosts a ping finds, which is what the scan lists.
  const NmapView arp = ParseNmap(net_->Scanner().Exec({"nmap", "-sn", "-n", "-oG", "-", "10.79.0.0/24"}).output);
  const NmapView echo = ParseNmap(
      net_->Scanner().Exec({"nmap", "-sn", "-n", "-PE", "--disable-arp-ping", "-oG", "-", "10.79.0.0/24"}).output);
  EXPECT_EQ(arp.up, (std::set<std::string>{"10.79.0.1", "10.79.0.10", "10.79.0.11", "10.79.0.12", "10.79.0.13",
                                            "10.79.0.14", "10.79.0.15"}));
  EXPECT_EQ(echo.up,
            (std::set<std::string>{"10.79.0.1", "10.79.0.10", "10.79.0.11", "10.79.0.12", "10.79.0.15"}));
  std::vector<std::string> nmapArgs = {"nmap", "-n", "-p", kNmapPorts, "-oG", "-"};
  nmapArgs.insert(nmapArgs.end(), arp.up.begin(), arp.up.end());
  const NmapView ports = ParseNmap(net_->Scanner().Exec(nmapArgs).output);

  std::vector<std::string> args = {"10.79.0.1", "10.79.0.254", "--all-ip", "--timeout", "300"};
  args.insert(args.end(), kAllServices.begin(), kAllServices.end());
  const auto t0 = Clock::now();
  const RunResult r = Scan(args);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> lines = Lines(r.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "scan exit at 10.79.0.254");
  lines.pop_back();

  std::vector<std::string> expected;
  for (const auto& host : echo.up) {
    auto it = ports.open.find(host);
    expected.push_back(ExpectedLine(host, it == ports.open.end() ? std::vector<int>{} : it->second));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected) << r.output;
  // And what that means here, so a change in nmap cannot hide a fault.
  EXPECT_EQ(lines, (std::vector<std::string>{"010.079.000.001", "010.079.000.010 ECHO FTP POP3 SMTP TIME",
                                             "010.079.000.011 DNS HTTP IMAP4", "010.079.000.012",
                                             "010.079.000.015"}));
  // 254 addresses, 100 at a time, 300 ms each for the silent ones: about a second, never minutes.
  EXPECT_LT(took, 6000);
}

TEST_F(ScanHosts, WithoutAllIpOnlyHostsWithServices) {
  const RunResult r = Scan({"10.79.0.1", "10.79.0.20", "--services", "echo,http,dns"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Lines(r.output), (std::vector<std::string>{"010.079.000.010 ECHO", "010.079.000.011 DNS HTTP",
                                                       "scan exit at 10.79.0.20"}));
}

TEST_F(ScanHosts, ResolveNamesAddsTheNameAfterATab) {
  const RunResult r = Scan({"10.79.0.10", "10.79.0.12", "--services", "echo", "--all-ip", "--resolve"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Lines(r.output),
            (std::vector<std::string>{"010.079.000.010 ECHO\tservices.scan.test", "010.079.000.011\tns.scan.test",
                                      "010.079.000.012\t", "scan exit at 10.79.0.12"}));
}

TEST_F(ScanHosts, PortModeMatchesNmap) {
  TRALBEX_REQUIRE_PROGRAM("nmap");
  const NmapView nmap =
      ParseNmap(net_->Scanner().Exec({"nmap", "-n", "-p", "1-200", "-oG", "-", "10.79.0.10", "10.79.0.11"}).output);
  const RunResult r = Scan({"10.79.0.10", "10.79.0.15", "--ports", "1-200"});
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> expected;
  for (const auto& [host, open] : nmap.open) {
    std::string line = Padded(host);
    for (int p : open) line += " " + std::to_string(p);
    expected.push_back(line);
  }
  expected.push_back("scan exit at 10.79.0.15");
  EXPECT_EQ(Lines(r.output), expected);
  EXPECT_EQ(expected.front(), "010.079.000.010 7 13 21 25 37 110");
}

TEST_F(ScanHosts, AHostFoundAgainKeepsOneLineAndStopIsQuick) {
  ScanResults results;
  net_->Scanner().RunInside([&] {
    for (uint32_t services : {kScanEcho, kScanTime | kScanHttp}) {
      RunState state{Running};
      ScanJob job;
      job.range = {10, 79, 0, 10, 0, 11};
      job.options = services;
      job.runState = &state;
      job.results = &results;
      RunScan(job);
    }
    EXPECT_EQ(results.Lines(), (std::vector<std::string>{"010.079.000.010 TIME", "010.079.000.011 HTTP"}));

    // A stop in the middle of a sweep with a long time-out.
    RunState state{Running};
    ScanResults more;
    ScanJob job;
    job.range = {10, 79, 0, 1, 0, 254};
    job.options = kScanAllIp | kScanServiceBits;
    job.timeout = 3000;
    job.runState = &state;
    job.results = &more;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      state = StopRequested;
    });
    const auto t0 = Clock::now();
    const ScanOutcome o = RunScan(job);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    stopper.join();
    EXPECT_TRUE(o.stopped);
    EXPECT_LT(took, 500 + 3000 + 300) << "a stop ends the scan within one time-out";
    EXPECT_EQ(state.load(), Idle);
  });
}

TEST_F(ScanHosts, JsonRowsAreTheListedHosts) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* rows;     // the expected rows
    unsigned answered;    // hosts that answered the ping
    const char* exitAt;
  } cases[] = {
      {"services", {"10.79.0.1", "10.79.0.20", "--services", "echo,http,dns"},
       R"([{"address": "10.79.0.10", "name": null, "services": ["echo"]},
           {"address": "10.79.0.11", "name": null, "services": ["dns", "http"]}])",
       5, "10.79.0.20"},
      {"every host with its name", {"10.79.0.10", "10.79.0.12", "--services", "echo", "--all-ip", "--resolve"},
       R"([{"address": "10.79.0.10", "name": "services.scan.test", "services": ["echo"]},
           {"address": "10.79.0.11", "name": "ns.scan.test", "services": []},
           {"address": "10.79.0.12", "name": "", "services": []}])",
       3, "10.79.0.12"},
      {"ports", {"10.79.0.10", "10.79.0.15", "--ports", "1-200"},
       R"([{"address": "10.79.0.10", "name": null, "services": [], "open_ports": [7, 13, 21, 25, 37, 110]},
           {"address": "10.79.0.11", "name": null, "services": [], "open_ports": [53, 80, 143]}])",
       4, "10.79.0.15"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--json", "scan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = net_->Cli(args);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;
    const CliJson doc = CheckCliDocument(r, "scan", c.what);
    if (doc.is_discarded()) continue;
    EXPECT_EQ(doc["rows"], CliJson::parse(c.rows)) << c.what;
    EXPECT_EQ(doc["summary"]["answered"], c.answered) << c.what;
    EXPECT_EQ(doc["summary"]["listed"], doc["rows"].size()) << c.what;
    EXPECT_EQ(doc["summary"]["exit_at"], c.exitAt) << c.what;
    EXPECT_EQ(doc["summary"]["stopped"], false) << c.what;
    EXPECT_EQ(doc["inputs"]["start"], c.args[0]) << c.what;
    EXPECT_EQ(doc["inputs"]["end"], c.args[1]) << c.what;
  }
  const RunResult r = net_->Cli({"--json", "scan", "10.79.0.1", "10.79.0.2", "--services", "http,echo", "--timeout", "0"});
  const CliJson doc = CheckCliDocument(r, "scan", "inputs");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["inputs"]["services"], CliJson::parse(R"(["echo", "http"])"));
  EXPECT_EQ(doc["inputs"]["timeout_ms"], 200) << "clamped";
  EXPECT_TRUE(doc["inputs"]["ports"].is_null());
}

TEST_F(ScanHosts, JsonFailedRunWhenIcmpIsNotAllowed) {
  // A namespace of its own whose ping sockets are closed to every group: no echo can be sent.
  Netns closed("scan-noicmp");
  ASSERT_TRUE(closed.Ok()) << closed.Error();
  ASSERT_EQ(closed.Sh("echo '1 0' > /proc/sys/net/ipv4/ping_group_range").status, 0);
  const RunResult r = closed.Exec({"sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", BinDir() + "/tralbex-cli", "--json",
                                   "scan", "127.0.0.1", "127.0.0.2", "--services", "echo"});
  EXPECT_EQ(r.status, 1) << r.output;
  const CliJson doc = CheckCliDocument(r, "scan", "no ICMP");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_NE(doc["outcome"]["message"].get<std::string>().find("ping_group_range"), std::string::npos) << doc;
  EXPECT_EQ(doc["rows"], CliJson::array());
}

TEST_F(ScanHosts, BadInputIsAUsageError) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"reversed", {"10.79.0.20", "10.79.0.10"}, "Beginning Address must be less that the Ending Address!"},
      {"fourth byte below across third bytes", {"10.79.1.200", "10.79.2.10"}, "Beginning Address must be less"},
      {"letters", {"10.79.0.x", "10.79.0.10"}, "not a dotted IPv4 address"},
      {"byte above 255", {"10.79.0.1", "10.79.0.256"}, "not a dotted IPv4 address"},
      {"another /16", {"10.79.0.1", "10.80.0.10"}, "END must share its first two bytes"},
      {"unknown service", {"10.79.0.1", "10.79.0.2", "--services", "echo,snmp"}, "unknown service \"snmp\""},
      {"port 0", {"10.79.0.1", "10.79.0.2", "--ports", "0-10"}, "Ports take numbers from 1 to 65535"},
      {"port above 65535", {"10.79.0.1", "10.79.0.2", "--ports", "1-70000"}, "Ports take numbers"},
      {"reversed ports", {"10.79.0.1", "10.79.0.2", "--ports", "90-80"}, "Ports take numbers"},
      {"ports not numbers", {"10.79.0.1", "10.79.0.2", "--ports", "a-b"}, "expected FIRST-LAST"},
      {"negative time-out", {"10.79.0.1", "10.79.0.2", "--timeout", "-5"}, "must not be negative"},
      {"no range", {}, "START"},
  };
  for (const auto& c : cases) {
    const RunResult r = Scan(c.args);
    EXPECT_EQ(r.status, 2) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
  }
  // A time-out of 0 is clamped to 200 ms and the scan runs.
  const auto t0 = Clock::now();
  const RunResult r = Scan({"10.79.0.20", "10.79.0.21", "--timeout", "0", "--all-ip"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Lines(r.output), (std::vector<std::string>{"scan exit at 10.79.0.21"}));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(190));
}

}  // namespace
}  // namespace tralbex::testing
