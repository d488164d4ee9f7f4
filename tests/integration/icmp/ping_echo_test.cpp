// The echo engine, the Ping worker and `tralbex-cli ping` against hosts in network namespaces.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <iterator>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "icmp/checksum.h"
#include "icmp/echo.h"
#include "icmp/icmp_service.h"
#include "icmp/ping_worker.h"
#include "net/errors.h"
#include "net/shutdown.h"
#include "net/sinks.h"
#include "net/timing.h"
#include "netns.h"

namespace tralbex::testing {
namespace {

using Clock = std::chrono::steady_clock;

uint32_t Ip(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// One echo through EchoOnce; returns the result and the round trip.
std::pair<int, unsigned> Echo(const char* target, int raw, unsigned timeout = 1000, unsigned size = 56) {
  ProbeContext r;
  unsigned elapsed = 0;
  int result = 0;
  r.elapsed = &elapsed;
  r.result = &result;
  r.target.sin_family = AF_INET;
  r.target.sin_addr.s_addr = Ip(target);
  r.timeout = timeout;
  r.dataSize = size;
  r.raw = raw;
  int returned = EchoOnce(r);
  EXPECT_EQ(returned, result);
  return {result, elapsed};
}

// The output line of echo `sequence` (empty when there is none).
std::string EchoLine(const std::string& output, int sequence) {
  const std::string tag = "packet " + std::to_string(sequence) + " ";
  auto at = output.find(tag);
  if (at == std::string::npos) return {};
  auto start = output.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return output.substr(start, output.find('\n', at) - start);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// A client and a peer on a veth pair: 10.77.0.1 <-> 10.77.0.2.
class PingHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    client_ = std::make_unique<Netns>("pcli");
    peer_ = std::make_unique<Netns>("ppeer");
    ASSERT_TRUE(client_->Ok()) << client_->Error();
    ASSERT_TRUE(peer_->Ok()) << peer_->Error();
    ASSERT_TRUE(Link(*client_, "veth0", "10.77.0.1/24", *peer_, "veth0", "10.77.0.2/24"));
    // 10.77.0.9 is "somewhere on the link" but nobody owns it: frames go out and nothing answers.
    ASSERT_EQ(client_->Exec({"ip", "neigh", "add", "10.77.0.9", "lladdr", "02:00:00:00:00:09", "dev", "veth0",
                             "nud", "permanent"})
                  .status,
              0);
  }
  RunResult Cli(const std::vector<std::string>& args, int timeoutSeconds = 60) const {
    std::vector<std::string> argv = {BinDir() + "/tralbex-cli", "ping"};
    argv.insert(argv.end(), args.begin(), args.end());
    return client_->Exec(argv, timeoutSeconds);
  }
  std::unique_ptr<Netns> client_, peer_;
};

TEST_F(PingHosts, EchoOnceThroughBothTransports) {
  struct Case {
    const char* what;
    const char* target;
    int raw;
  };
  const Case cases[] = {
      {"loopback, datagram service", "127.0.0.1", 0},
      {"loopback, raw socket", "127.0.0.1", 1},
      {"veth peer, datagram service", "10.77.0.2", 0},
      {"veth peer, raw socket", "10.77.0.2", 1},
  };
  client_->RunInside([&] {
    ASSERT_EQ(LoadIcmpLibrary(), 1);
    for (const auto& c : cases) {
      auto [result, rtt] = Echo(c.target, c.raw);
      EXPECT_EQ(result, 0) << c.what;
      EXPECT_LT(rtt, 100u) << c.what;
    }
    // The largest data size goes out in fragments and comes back whole.
    EXPECT_EQ(Echo("10.77.0.2", 0, 1000, kEchoMaxData).first, 0);
  });
}

TEST_F(PingHosts, SilentAddressTimesOutWithinTheTimeout) {
  client_->RunInside([&] {
    for (int raw : {0, 1}) {
      auto t0 = Clock::now();
      auto [result, rtt] = Echo("10.77.0.9", raw, 600);
      auto took = MsSince(t0);
      EXPECT_EQ(result, raw ? 10004 : 11010) << "raw " << raw;
      EXPECT_EQ(rtt, 0u);
      EXPECT_GE(took, 550);
      EXPECT_LT(took, 900) << "never waits past the time-out";
    }
  });
}

TEST_F(PingHosts, ProgramEndCutsALongWaitShort) {
  client_->RunInside([&] {
    for (int raw : {0, 1}) {
      std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gShutdownEvent.Signal();
      });
      auto t0 = Clock::now();
      auto [result, rtt] = Echo("10.77.0.9", raw, 10000);
      auto took = MsSince(t0);
      signaller.join();
      gShutdownEvent.Reset();
      EXPECT_EQ(result, 10004) << "raw " << raw;
      EXPECT_LT(took, 800) << "raw " << raw;
    }
  });
}

// Sits on the peer's end of the link and answers every echo request the client sends towards the
// silent address with forgeries: the reply from the wrong host, the request itself "from" the target,
// replies with another identifier or sequence, an unrelated ICMP error, each carrying a send time far
// in the past. None of them is the target's answer.
class EchoForger {
 public:
  EchoForger(const Netns& peer, uint32_t client, uint32_t target, uint32_t bystander)
      : client_(client), target_(target), bystander_(bystander) {
    thread_ = std::thread([this, &peer] { peer.RunInside([this] { Run(); }); });
  }
  ~EchoForger() {
    stop_ = true;
    thread_.join();
  }
  int RequestsSeen() const { return seen_; }

 private:
  void Run() {
    Socket sniff(::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP)));
    Socket send(::socket(AF_INET, SOCK_RAW, IPPROTO_RAW));
    if (!sniff.valid() || !send.valid()) return;
    timeval slice{0, 50000};
    setsockopt(sniff.get(), SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    uint8_t packet[2048];
    while (!stop_) {
      ssize_t n = recv(sniff.get(), packet, sizeof packet, 0);
      if (n < 28) continue;
      const std::size_t ihl = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
      uint32_t src = 0, dst = 0;
      std::memcpy(&src, packet + 12, 4);
      std::memcpy(&dst, packet + 16, 4);
      if (packet[9] != IPPROTO_ICMP || src != client_ || dst != target_ || static_cast<std::size_t>(n) < ihl + 8 ||
          packet[ihl] != 8)
        continue;
      ++seen_;
      const std::vector<uint8_t> request(packet + ihl, packet + n);
      auto forged = [&](uint8_t type, uint32_t from, int idDelta, int seqDelta) {
        std::vector<uint8_t> icmp = request;
        icmp[0] = type;
        icmp[4] = static_cast<uint8_t>(icmp[4] + idDelta);
        icmp[6] = static_cast<uint8_t>(icmp[6] + seqDelta);
        if (icmp.size() >= 12) {
          const uint32_t ancient = 0x80000005;  // a send time that makes a huge "round trip"
          std::memcpy(&icmp[8], &ancient, 4);
        }
        Send(send.get(), icmp, from);
      };
      forged(0, bystander_, 0, 0);  // the right reply from the wrong host
      forged(8, target_, 0, 0);     // the request itself, "from" the target
      forged(0, target_, 1, 0);     // another identifier
      forged(0, target_, 0, 1);     // another sequence
      // An unrelated error: a port unreachable about some other datagram.
      std::vector<uint8_t> error = {3, 3, 0, 0, 0, 0, 0, 0};
      error.insert(error.end(), packet, packet + ihl + 8);
      error[8 + 9] = IPPROTO_UDP;
      Send(send.get(), error, target_);
    }
  }
  void Send(int fd, std::vector<uint8_t> icmp, uint32_t from) {
    icmp[2] = icmp[3] = 0;
    const uint16_t sum = Checksum(icmp.data(), icmp.size());
    std::memcpy(&icmp[2], &sum, 2);
    std::vector<uint8_t> ip(20, 0);
    ip[0] = 0x45;
    const uint16_t total = htons(static_cast<uint16_t>(20 + icmp.size()));
    std::memcpy(&ip[2], &total, 2);
    ip[8] = 64;
    ip[9] = IPPROTO_ICMP;
    std::memcpy(&ip[12], &from, 4);
    std::memcpy(&ip[16], &client_, 4);
    ip.insert(ip.end(), icmp.begin(), icmp.end());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = client_;
    sendto(fd, ip.data(), ip.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  uint32_t client_, target_, bystander_;
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0};
  std::thread thread_;
};

TEST_F(PingHosts, RawPingOfASilentHostIgnoresForgedReplies) {
  EchoForger forger(*peer_, Ip("10.77.0.1"), Ip("10.77.0.9"), Ip("10.77.0.2"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RunResult r = Cli({"--raw", "--count", "3", "--delay", "0", "--timeout", "700", "10.77.0.9"});
  EXPECT_GE(forger.RequestsSeen(), 3) << "the forger saw every echo";
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(Count(r.output, "failed, retcode = 10004"), 3u) << r.output;
  EXPECT_EQ(Count(r.output, "round trip time"), 0u) << r.output;
  EXPECT_NE(r.output.find("3 packets sent; 0 packets received; 100% lost.  Round trip times (ms): no replies"),
            std::string::npos)
      << r.output;

  // The engine itself: nothing but a time-out, and no round trip taken from the forged bytes.
  client_->RunInside([&] {
    auto [result, rtt] = Echo("10.77.0.9", 1, 700);
    EXPECT_EQ(result, 10004);
    EXPECT_EQ(rtt, 0u);
  });
}

TEST_F(PingHosts, RawPingCountsNoLoopedBackRequestAsAnAnswer) {
  // With echo replies switched off, the only echo on loopback is our own request.
  ASSERT_EQ(client_->Sh("echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all").status, 0);
  RunResult r = Cli({"--raw", "--count", "1", "--timeout", "500", "127.0.0.1"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(Count(r.output, "failed, retcode = 10004"), 1u) << r.output;
  // A real reply still counts, timed by our own clock.
  ASSERT_EQ(client_->Sh("echo 0 > /proc/sys/net/ipv4/icmp_echo_ignore_all").status, 0);
  client_->RunInside([&] {
    auto [result, rtt] = Echo("127.0.0.1", 1, 700);
    EXPECT_EQ(result, 0);
    EXPECT_LT(rtt, 100u);
  });
}

TEST_F(PingHosts, IcmpErrorsNameTheRouterThatSentThem) {
  // client -- peer (router) -- far: 10.78.0.2 is one hop behind the peer.
  Netns far("pfar");
  ASSERT_TRUE(far.Ok());
  ASSERT_TRUE(Link(*peer_, "veth1", "10.78.0.1/24", far, "veth0", "10.78.0.2/24"));
  ASSERT_EQ(peer_->Sh("echo 1 > /proc/sys/net/ipv4/ip_forward").status, 0);
  ASSERT_EQ(client_->Exec({"ip", "route", "add", "default", "via", "10.77.0.2"}).status, 0);
  ASSERT_EQ(far.Exec({"ip", "route", "add", "default", "via", "10.78.0.1"}).status, 0);
  client_->RunInside([&] {
    const std::vector<uint8_t> data(32, 'x');
    struct Case {
      const char* what;
      const char* target;
      int ttl;
      int status;
      const char* from;
    };
    const Case cases[] = {
        {"answered across the router", "10.78.0.2", 0, 0, "10.78.0.2"},
        {"TTL 1 expires at the router", "10.78.0.2", 1, 11013, "10.77.0.2"},
        {"the router has no route", "10.99.0.1", 0, 11002, "10.77.0.2"},
    };
    for (const auto& c : cases) {
      EchoOptions o;
      o.ttl = c.ttl;
      EchoReply r = IcmpServiceEcho(Ip(c.target), data, o, 1000);
      EXPECT_EQ(r.status, c.status) << c.what;
      EXPECT_EQ(r.from, Ip(c.from)) << c.what;
    }
  });
}

TEST_F(PingHosts, IpOptionsTravelWithTheEcho) {
  client_->RunInside([&] {
    const std::vector<uint8_t> data(16, 'o');
    EchoOptions recordRoute;
    // Record route with room for nine addresses: the peer copies it into its reply.
    recordRoute.ipOptions = {7, 39, 4};
    recordRoute.ipOptions.resize(40, 0);
    EXPECT_EQ(IcmpServiceEcho(Ip("10.77.0.2"), data, recordRoute, 1000).status, 0);
    EchoOptions tos;
    tos.tos = 0x10;
    tos.ttl = 5;
    EXPECT_EQ(IcmpServiceEcho(Ip("10.77.0.2"), data, tos, 1000).status, 0);
    EchoOptions broken;
    broken.ipOptions = {7, 200, 4, 0};  // claims more bytes than it has
    EchoReply r = IcmpServiceEcho(Ip("10.77.0.2"), data, broken, 1000);
    EXPECT_EQ(r.status, 10022);
    EXPECT_EQ(r.rtt, 0u);
  });
}

TEST_F(PingHosts, CliCountThreeBothTransports) {
  for (const char* target : {"127.0.0.1", "10.77.0.2"}) {
    for (bool raw : {false, true}) {
      std::vector<std::string> args = {"--count", "3", "--delay", "0", target};
      if (raw) args.push_back("--raw");
      RunResult r = Cli(args);
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(Count(r.output, "round trip time = "), 3u) << r.output;
      EXPECT_NE(r.output.find("3 packets sent; 3 packets received; 0% lost."), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("Start time"), std::string::npos);
      EXPECT_NE(r.output.find("End time"), std::string::npos);
      EXPECT_EQ(r.output.find('\r'), std::string::npos) << "LF line ends";
    }
  }
}

TEST_F(PingHosts, CliShowsLanRoundTripsWithDecimalsAndJitter) {
  RunResult r = Cli({"--count", "5", "--delay", "0", "10.77.0.2"});
  ASSERT_EQ(r.status, 0) << r.output;
  // A veth round trip takes a few hundredths of a millisecond: each line shows two decimals, not "0".
  const std::regex line(R"(round trip time = \d\.\d\d ms\.  successful)");
  EXPECT_EQ(std::distance(std::sregex_iterator(r.output.begin(), r.output.end(), line), std::sregex_iterator()), 5)
      << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(5 packets sent; 5 packets received; 0% lost\.  Round trip )"
                                                     R"(times \(ms\): Minimum: \d\.\d\d, Maximum: \d\.\d\d, )"
                                                     R"(Average: \d\.\d\d, Jitter: \d\.\d\d)")))
      << r.output;
}

TEST_F(PingHosts, CliJsonDocument) {
  struct Case {
    const char* what;
    const char* target;
    int exit;
    unsigned received;
    const char* status;
    bool raw;
  };
  const Case cases[] = {
      {"every echo answered", "10.77.0.2", 0, 3, "ok", false},
      {"through a raw socket", "10.77.0.2", 0, 3, "ok", true},
      {"a silent address: times are null", "10.77.0.9", 1, 0, "failed", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--json", "--count", "3", "--delay", "0", "--timeout", "500", c.target};
    if (c.raw) args.push_back("--raw");
    RunResult r = Cli(args);
    ASSERT_EQ(r.status, c.exit) << c.what << r.output;
    const nlohmann::json doc = nlohmann::json::parse(r.output, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(doc.is_object()) << c.what << ": not one JSON document: " << r.output;
    EXPECT_EQ(doc["tool"], "ping");
    EXPECT_EQ(doc["inputs"]["host"], c.target);
    EXPECT_EQ(doc["inputs"]["address"], c.target);
    EXPECT_EQ(doc["inputs"]["count"], 3);
    EXPECT_EQ(doc["inputs"]["transport"], c.raw ? "raw" : "datagram");
    ASSERT_EQ(doc["rows"].size(), 3u) << c.what;
    for (unsigned i = 0; i < 3; ++i) {
      const auto& row = doc["rows"][i];
      EXPECT_EQ(row["seq"], i + 1);
      EXPECT_EQ(row["address"], c.target);
      if (c.received > 0) {
        ASSERT_TRUE(row["rtt_ms"].is_number()) << row.dump();
        EXPECT_GT(row["rtt_ms"].get<double>(), 0.0) << "a veth round trip is more than 5 µs";
        EXPECT_LT(row["rtt_ms"].get<double>(), 500.0);
        EXPECT_EQ(row["status"], "Success");
        EXPECT_EQ(row["ttl"], 64) << "the peer's default time to live, one link away: " << row.dump();
      } else {
        EXPECT_TRUE(row["rtt_ms"].is_null()) << row.dump();
        EXPECT_FALSE(row.contains("ttl")) << row.dump();
        EXPECT_EQ(row["status"], "Timed Out");
        EXPECT_EQ(row["code"], 11010);
      }
    }
    const auto& summary = doc["summary"];
    EXPECT_EQ(summary["sent"], 3);
    EXPECT_EQ(summary["received"], c.received);
    EXPECT_EQ(summary["loss_percent"], c.received == 3 ? 0 : 100);
    for (const char* key : {"min_ms", "avg_ms", "max_ms", "mdev_ms"}) {
      EXPECT_EQ(summary[key].is_number(), c.received > 0) << c.what << " " << key << " " << summary.dump();
    }
    if (c.received > 0) {
      EXPECT_LE(summary["min_ms"].get<double>(), summary["avg_ms"].get<double>());
      EXPECT_LE(summary["avg_ms"].get<double>(), summary["max_ms"].get<double>());
    }
    EXPECT_EQ(doc["outcome"]["status"], c.status);
    EXPECT_EQ(doc["outcome"]["exit"], c.exit);

    // What a shell script would do with it.
    TempDir dir("pingjson");
    const std::string file = dir.Path() + "/doc.json";
    std::ofstream(file) << r.output;
    RunResult jq = ::tralbex::testing::Run({"jq", "-c", ".summary", file});
    ASSERT_EQ(jq.status, 0) << jq.output;
    EXPECT_EQ(nlohmann::json::parse(jq.output), summary);
  }
}

TEST_F(PingHosts, CliSilentAddressLosesEverything) {
  RunResult r = Cli({"--count", "2", "--delay", "0", "--timeout", "500", "10.77.0.9"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(Count(r.output, "failed, retcode = 11010 (Timed Out)"), 2u) << r.output;
  EXPECT_NE(r.output.find("2 packets sent; 0 packets received; 100% lost."), std::string::npos) << r.output;
}

TEST_F(PingHosts, PeerDroppingEverySecondEcho) {
  TRALBEX_REQUIRE_PROGRAM("nft");
  // The first, third, ... echo request is dropped: of three, only the second answers.
  ASSERT_EQ(peer_->Sh("nft add table ip drop2 && "
                      "nft add chain ip drop2 in '{ type filter hook input priority 0; }' && "
                      "nft add rule ip drop2 in icmp type echo-request numgen inc mod 2 == 0 drop")
                .status,
            0);
  RunResult r = Cli({"--count", "3", "--delay", "0", "--timeout", "500", "10.77.0.2"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(EchoLine(r.output, 1).find("failed, retcode = 11010"), std::string::npos) << r.output;
  EXPECT_NE(EchoLine(r.output, 2).find("round trip time"), std::string::npos) << r.output;
  EXPECT_NE(EchoLine(r.output, 3).find("failed, retcode = 11010"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("3 packets sent; 1 packets received; 66% lost."), std::string::npos) << r.output;
}

TEST_F(PingHosts, StopDuringTheDelayBeforeTheFourthEcho) {
  StringOutput output;
  StringStatus status;
  RunState state{Running};
  std::atomic<bool> thirdDone{false};
  intptr_t endParam = -1;
  CallbackPage page([&](unsigned m, uintptr_t w, intptr_t l) {
    if (m == WM_TOOL_NOTIFY2 && (l & 0xFFFF) == 3) thirdDone = true;
    if (m == WM_TOOL_NOTIFY0 && w == 255) endParam = l;
    return intptr_t{0};
  });
  Clock::time_point stopAt;
  Clock::time_point ended;
  client_->RunInside([&] {
    std::thread worker;
    PingRequest request;
    request.host = "10.77.0.2";
    request.dataSize = 56;
    request.count = 10;
    request.timeout = 1000;
    request.status = &status;
    request.output = &output;
    request.page = &page;
    request.state = &state;
    request.delay = 1;
    ASSERT_TRUE(StartPing(request, &worker));
    while (!thirdDone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the one-second delay
    stopAt = Clock::now();
    state.store(StopRequested);
    worker.join();
    ended = Clock::now();
  });
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - stopAt).count(), 1100)
      << "Stop takes effect within a second";
  EXPECT_EQ(state.load(), Idle);
  EXPECT_EQ(endParam, (3 << 16) | 3);
  EXPECT_NE(output.Text().find("3 packets sent; 3 packets received; 0% lost."), std::string::npos)
      << output.Text();
  EXPECT_EQ(output.Text().find("packet 4 "), std::string::npos);
}

TEST_F(PingHosts, CliInterruptStopsLikeTheStopButton) {
  TempDir dir("pingcli");
  const std::string log = dir.Path() + "/out.txt";
  pid_t pid = client_->Spawn({BinDir() + "/tralbex-cli", "ping", "--count", "10", "--delay", "1", "10.77.0.2"}, log);
  ASSERT_GT(pid, 0);
  auto read = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  auto t0 = Clock::now();
  while (read().find("packet 2 ") == std::string::npos && MsSince(t0) < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  auto stopped = Clock::now();
  // The process is left for the harness to reap (by pid, on its own); here it is enough to see it end.
  auto ended = [&] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
  };
  while (!ended() && MsSince(stopped) < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LT(MsSince(stopped), 1300) << "ends within about a second";
  client_->Stop(pid);
  const std::string out = read();
  EXPECT_NE(out.find("2 packets sent; 2 packets received; 0% lost."), std::string::npos) << out;
  EXPECT_EQ(out.find("packet 3 "), std::string::npos) << out;
  EXPECT_NE(out.find("End time"), std::string::npos) << out;
}

TEST_F(PingHosts, ConcurrentEchoesOverlap) {
  // Echoes are independent: many at once take about one time-out, not the sum of them.
  constexpr int kEchoes = 40;
  client_->RunInside([&] {
    std::vector<std::thread> threads;
    std::vector<int> results(kEchoes, -2);
    auto t0 = Clock::now();
    for (int i = 0; i < kEchoes; ++i) {
      threads.emplace_back([&, i] {
        const char* target = i % 2 ? "10.77.0.2" : "10.77.0.9";
        results[i] = Echo(target, i % 4 == 1 ? 1 : 0, 700).first;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_LT(MsSince(t0), 1500);
    for (int i = 0; i < kEchoes; ++i) {
      int expected = i % 2 ? 0 : 11010;
      EXPECT_EQ(results[i], expected) << "echo " << i;
    }
  });
}

TEST_F(PingHosts, BadInputGetsAClearLine) {
  client_->WriteHosts("127.0.0.1\tlocalhost\n10.77.0.2\tpeer.test\n");
  client_->WriteResolvConf("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string expect;
  };
  const Case cases[] = {
      {"a name from the hosts file", {"--count", "1", "peer.test"}, 0, "ping 10.77.0.2"},
      {"a name that does not resolve", {"--count", "1", "nothere.invalid"}, 1,
       "Failed to resolve name nothere.invalid\n"},
      {"the broadcast address", {"--count", "1", "255.255.255.255"}, 1, "Invalid Address 255.255.255.255\n"},
      {"a size below the minimum is raised", {"--count", "1", "--size", "10", "127.0.0.1"}, 0, "1/5000/56/1;"},
      {"a time-out below the minimum is raised", {"--count", "1", "--timeout", "5", "127.0.0.1"}, 0,
       "1/500/56/1;"},
      {"a size above the maximum is cut", {"--count", "1", "--size", "99999", "--delay", "0", "127.0.0.1"}, 0,
       "1/5000/16383/0;"},
      {"a count that is not a number", {"--count", "many", "127.0.0.1"}, 2, "count"},
      {"a scheme and a path around the host", {"--count", "1", "icmp://127.0.0.1/x"}, 0, "ping 127.0.0.1 "},
  };
  for (const auto& c : cases) {
    RunResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.expect), std::string::npos) << c.what << "\n" << r.output;
  }
}

TEST_F(PingHosts, TransportsTheSystemForbids) {
  TRALBEX_REQUIRE_PROGRAM("setpriv");
  // An ordinary user has no raw sockets: every echo shows 10013 and its text, and the run goes on.
  RunResult raw = client_->Exec({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 BinDir() + "/tralbex-cli", "ping", "--count", "2", "--delay", "0", "--raw",
                                 "127.0.0.1"});
  EXPECT_EQ(raw.status, 1) << raw.output;
  EXPECT_EQ(Count(raw.output, "failed, retcode = 10013 (WSAEACCES)"), 2u) << raw.output;
  EXPECT_NE(raw.output.find("CAP_NET_RAW"), std::string::npos) << raw.output;

  // The same user through the datagram service is fine while ping_group_range admits it ...
  RunResult dgram = client_->Exec({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   BinDir() + "/tralbex-cli", "ping", "--count", "1", "127.0.0.1"});
  EXPECT_EQ(dgram.status, 0) << dgram.output;

}

// The transport follows what the system allows: the preferred one when it opens, else the other one,
// else nothing starts and one message says what to change.
TEST_F(PingHosts, TransportFallsBackToWhatTheSystemAllows) {
  TRALBEX_REQUIRE_PROGRAM("setpriv");
  TempDir dir("pingraw");
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const std::string machine = dir.Write("Tralbex.ini", "[Settings]\nRawSock=1\n");
  ASSERT_EQ(chmod(machine.c_str(), 0644), 0);
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  auto run = [&](bool asNobody, bool rawSockOne, std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir.Path()};
    if (rawSockOne) argv.push_back("TRALBEX_MACHINE_SETTINGS=" + machine);
    if (asNobody) argv.insert(argv.end(), nobody.begin(), nobody.end());
    argv.push_back(BinDir() + "/tralbex-cli");
    argv.push_back("ping");
    argv.insert(argv.end(), args.begin(), args.end());
    return client_->Exec(argv);
  };
  const std::vector<std::string> once = {"--count", "1", "--timeout", "500", "127.0.0.1"};

  // A machine-wide RawSock=1 and a user without CAP_NET_RAW: the datagram socket does the work.
  RunResult fallback = run(true, true, once);
  EXPECT_EQ(fallback.status, 0) << fallback.output;
  EXPECT_EQ(Count(fallback.output, "round trip time = "), 1u) << fallback.output;
  EXPECT_EQ(fallback.output.find("10013"), std::string::npos) << fallback.output;
  // --no-raw takes the datagram socket whatever RawSock says.
  std::vector<std::string> noRaw = once;
  noRaw.insert(noRaw.begin(), "--no-raw");
  RunResult forced = run(false, true, noRaw);
  EXPECT_EQ(forced.status, 0) << forced.output;
  std::vector<std::string> both = noRaw;
  both.insert(both.begin(), "--raw");
  EXPECT_EQ(run(false, false, both).status, 2);

  // A namespace whose ping_group_range admits nobody.
  ASSERT_EQ(client_->Sh("echo '1 0' > /proc/sys/net/ipv4/ping_group_range").status, 0);
  // Root holds CAP_NET_RAW: the raw socket, without being asked.
  RunResult root = run(false, false, once);
  EXPECT_EQ(root.status, 0) << root.output;
  EXPECT_EQ(Count(root.output, "round trip time = "), 1u) << root.output;
  // A user with neither: nothing starts; one message on stderr says what to do.
  RunResult user = run(true, false, once);
  EXPECT_EQ(user.status, 1) << user.output;
  EXPECT_EQ(user.output.find("packet"), std::string::npos) << user.output;
  EXPECT_EQ(user.output.find("Start time"), std::string::npos) << user.output;
  for (const char* advice : {"sysctl -w net.ipv4.ping_group_range", "setcap cap_net_raw+ep", "root", "--raw"})
    EXPECT_NE(user.output.find(advice), std::string::npos) << advice << "\n" << user.output;
  EXPECT_EQ(Count(user.output, "\n"), 1u) << "one message\n" << user.output;
  // The same with RawSock=1 or --no-raw.
  EXPECT_EQ(run(true, true, once).status, 1);
  EXPECT_EQ(run(true, false, noRaw).status, 1);
}

}  // namespace
}  // namespace tralbex::testing
