#include "throughput/meter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/errors.h"

namespace tralbex {
namespace {

TEST(MeterPacketSizes, RampsTowardsTheLargestSize) {
  struct Case {
    const char* what;
    unsigned size, count;
    std::vector<unsigned> first;  // the first sizes
    unsigned last;
  };
  const Case cases[] = {
      {"1000 in 10", 1000, 10, {100, 200, 300}, 1000},
      {"16383 in 50 starts at 1024, grows by 327", 16383, 50, {1024, 1351, 1678}, 16383},
      {"100 in 10 starts at 56, grows by 10", 100, 10, {56, 66, 76}, 100},
      {"two packets of a large size", 4000, 2, {2000, 4000}, 4000},
      {"one packet", 500, 1, {500}, 500},
  };
  for (const auto& c : cases) {
    auto sizes = MeterPacketSizes(c.size, c.count);
    ASSERT_EQ(sizes.size(), c.count) << c.what;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(sizes[i], c.first[i]) << c.what << " #" << i;
    EXPECT_EQ(sizes.back(), c.last) << c.what;
    for (unsigned s : sizes) EXPECT_LE(s, c.size) << c.what;
  }
  EXPECT_EQ(MeterPacketSizes(1000, 10), (std::vector<unsigned>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
}

TEST(RateText, Table) {
  struct Case {
    unsigned bps;
    const char* text;
  };
  const Case cases[] = {{0, "0 bits/sec"},
                        {999, "999 bits/sec"},
                        {1000, "1.00 kilobits/sec"},
                        {1005, "1.00 kilobits/sec"},
                        {999999, "999.99 kilobits/sec"},
                        {1234567, "1.23 megabits/sec"},
                        {4294967295u, "4294.96 megabits/sec"}};
  for (const auto& c : cases) EXPECT_EQ(RateText(c.bps), c.text) << c.bps;
}

TEST(MeterSettings, Clamps) {
  struct Case {
    const char* what;
    MeterSettings in, out;
  };
  const Case cases[] = {
      {"defaults stay", {1024, 50, 1000, 1000, 0}, {1024, 50, 1000, 1000, 0}},
      {"count 0 becomes 10", {1024, 0, 1000, 1000, 0}, {1024, 10, 1000, 1000, 0}},
      {"count 250 becomes 100", {1024, 250, 1000, 1000, 1}, {1024, 100, 1000, 1000, 1}},
      {"small size, delay and time-out", {10, 5, 20, 0, 0}, {56, 5, 500, 100, 0}},
      {"size above the largest", {32767, 5, 32767, 32767, 7}, {16383, 5, 32767, 32767, 1}},
  };
  for (const auto& c : cases) {
    MeterSettings s = ClampMeterSettings(c.in);
    EXPECT_EQ(s.size, c.out.size) << c.what;
    EXPECT_EQ(s.count, c.out.count) << c.what;
    EXPECT_EQ(s.timeout, c.out.timeout) << c.what;
    EXPECT_EQ(s.delay, c.out.delay) << c.what;
    EXPECT_EQ(s.useTcp, c.out.useTcp) << c.what;
  }
}

TEST(MeterStats, PacketsTotalsAndLines) {
  struct Case {
    const char* what;
    uint32_t micros, bytes;
    const char* time;  // as the line and the row show it
    uint64_t rate;     // bits per second, both directions
  };
  const Case cases[] = {
      {"from 10 ms whole milliseconds", 12345, 1000, "12", 1296071},
      {"rounds up to 10", 9996, 1000, "10", 1600640},
      {"a LAN round trip keeps its hundredths and its real rate", 400, 100, "0.40", 4000000},
      {"0 µs counts as 1", 0, 100, "0.00", 1600000000},
      {"a rate above 4 gigabits per second does not wrap", 52, 16383, "0.05", 5040923076},
  };
  for (const auto& c : cases) {
    MeterStats stats;
    MeterPacket p = stats.Packet(c.micros, c.bytes);
    EXPECT_EQ(p.rate, c.rate) << c.what;
    EXPECT_EQ(p.micros, std::max<uint32_t>(c.micros, 1)) << c.what;
    EXPECT_EQ(stats.totalMicros(), std::max<uint32_t>(c.micros, 1)) << c.what;
    char time[32];
    std::snprintf(time, sizeof time, "\tTime:%8s\t", c.time);
    EXPECT_NE(p.line.find(time), std::string::npos) << c.what << ": " << p.line;
  }
  MeterStats stats;
  MeterPacket p = stats.Packet(12345, 1000);
  EXPECT_EQ(p.line, "Pkt:1    \tSent:    1000 B\tRec:    1000 B\tTime:      12\tThroughput: 1.29 megabits/sec\r\n");
  EXPECT_EQ(stats.StatusText(), "2000 bytes in 12 ms. average 1.29 megabits/sec\r\n");
  EXPECT_EQ(RateText(5040923076), "5040.92 megabits/sec");
}

TEST(MeterStats, SummaryWithAverageAndMedian) {
  MeterStats none;
  EXPECT_EQ(none.Summary(), "0 packets, 0 bytes in 0.00 ms. average:no response median:0 bits/sec\r\n");

  MeterStats three;
  three.Packet(1000, 100);  // 1,600,000 bits/sec
  three.Packet(2000, 100);  // 800,000
  three.Packet(4000, 100);  // 400,000
  EXPECT_EQ(three.Median(), 800000u);
  EXPECT_EQ(three.Summary(),
            "3 packets, 600 bytes in 7.00 ms. average:685.71 kilobits/sec median:800.00 kilobits/sec\r\n");

  // LAN round trips: the total keeps the fractions of each packet instead of whole milliseconds.
  MeterStats lan;
  lan.Packet(60, 1000);
  lan.Packet(80, 1000);
  EXPECT_EQ(lan.Summary(),
            "2 packets, 4000 bytes in 0.14 ms. average:228.57 megabits/sec median:266.66 megabits/sec\r\n");

  MeterStats many;  // more than 100: only the first 100 are kept; the median is the 51st smallest
  for (unsigned i = 0; i < 120; ++i) many.Packet(1000 * (1 + i % 100), 1000);
  EXPECT_EQ(many.packets(), 120u);
  EXPECT_EQ(many.Median(), 1000u * 16000 / 50);  // index 50 of rates for 100 .. 1 ms
}

// A TCP echo service on loopback whose answer the test chooses.
class EchoServer {
 public:
  enum class Mode { kEcho, kFewer, kMore, kSilent, kClose };
  explicit EchoServer(Mode mode) : mode_(mode) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listener_.get(), 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    Socket c(::accept(listener_.get(), nullptr, nullptr));
    if (!c.valid()) return;
    if (mode_ == Mode::kClose) return;
    char buffer[65536];
    while (true) {
      ssize_t n = ::recv(c.get(), buffer, sizeof buffer, 0);
      if (n <= 0) return;
      if (mode_ == Mode::kSilent) continue;
      std::size_t back = static_cast<std::size_t>(n);
      if (mode_ == Mode::kFewer) back = back > 1 ? back - 1 : 0;
      ::send(c.get(), buffer, back, MSG_NOSIGNAL);
      if (mode_ == Mode::kMore) ::send(c.get(), "++", 2, MSG_NOSIGNAL);
    }
  }
  Mode mode_;
  Socket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

struct MeterRun {
  StringOutput output;
  MeterStats stats;
  std::vector<MeterEvent> events;
  RunState state{Running};
  CallbackPage page{[this](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
    if (m == WM_TOOL_RUNSTATE) {
      events.push_back(HandleMeterReport(stats, w, l));
      if (!events.back().output.empty()) output.Insert(events.back().output, 0);
    }
    return 0;
  }};
  void Go(MeterSettings s, uint16_t port, MeterEchoFunction echo = {}) {
    MeterRequest r;
    r.host = "127.0.0.1";
    r.settings = s;
    r.port = port;
    r.output = &output;
    r.page = &page;
    r.stop = &state;
    r.echo = std::move(echo);
    RunMeter(std::move(r));
  }
  int Count(MeterEvent::Kind k) const {
    int n = 0;
    for (const auto& e : events) n += e.kind == k;
    return n;
  }
};

TEST(RunMeter, TcpEchoRunAndPeersThatLetItDown) {
  struct Case {
    const char* what;
    EchoServer::Mode mode;
    int packets;      // answered
    int failures;
    const char* line;  // in the output
  };
  const Case cases[] = {
      {"a true echo", EchoServer::Mode::kEcho, 5, 0, "5 packets, "},
      {"fewer bytes come back", EchoServer::Mode::kFewer, 0, 1, "recv error Timed out"},
      {"nothing comes back", EchoServer::Mode::kSilent, 0, 1, "recv error Timed out"},
      {"the peer closes", EchoServer::Mode::kClose, 0, 1, "recv error Connection Reset"},
      {"more bytes come back", EchoServer::Mode::kMore, 5, 0, "5 packets, "},
  };
  for (const auto& c : cases) {
    EchoServer server(c.mode);
    MeterRun run;
    const auto t0 = std::chrono::steady_clock::now();
    run.Go({1000, 5, 500, 100, 1}, server.Port());
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(run.Count(MeterEvent::kStarted), 1) << c.what;
    EXPECT_EQ(run.Count(MeterEvent::kPacket), c.packets) << c.what;
    EXPECT_EQ(run.Count(MeterEvent::kFailed), c.failures) << c.what;
    EXPECT_EQ(run.events.back().kind, MeterEvent::kEnded) << c.what;
    EXPECT_NE(run.output.Text().find(c.line), std::string::npos) << c.what << "\n" << run.output.Text();
    EXPECT_EQ(run.state.load(), Idle) << c.what;
    EXPECT_LT(took, std::chrono::seconds(3)) << c.what;
    if (c.packets == 0) {
      EXPECT_NE(run.output.Text().find("average:no response"), std::string::npos) << c.what;
    }
  }
}

TEST(RunMeter, TcpConnectFailures) {
  MeterRun run;
  uint16_t closedPort;
  {
    EchoServer s(EchoServer::Mode::kClose);
    closedPort = s.Port();
    Socket c(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(closedPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  run.Go({1000, 3, 500, 100, 1}, closedPort);
  EXPECT_NE(run.output.Text().find("check write winsock error 10061"), std::string::npos) << run.output.Text();
  EXPECT_EQ(run.Count(MeterEvent::kStarted), 0);
  EXPECT_EQ(run.events.back().kind, MeterEvent::kEnded);
}

TEST(RunMeter, IcmpPathCountsFailuresPerPacketAndGoesOn) {
  std::vector<unsigned> sizes;
  int calls = 0;
  MeterRun run;
  run.Go({1000, 4, 500, 100, 0}, 7, [&](ProbeContext& p) {
    sizes.push_back(p.dataSize);
    return ++calls == 2 ? 11010 : 0;
  });
  EXPECT_EQ(sizes, (std::vector<unsigned>{250, 500, 750, 1000}));
  EXPECT_EQ(run.Count(MeterEvent::kPacket), 3);
  EXPECT_EQ(run.Count(MeterEvent::kFailed), 1);
  EXPECT_NE(run.output.Text().find("recv error Timed Out\r\n"), std::string::npos);
  EXPECT_NE(run.output.Text().find("3 packets, "), std::string::npos);
}

TEST(RunMeter, StopEndsTheRunBeforeTheNextPacket) {
  MeterRun run;
  int calls = 0;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    run.state.store(StopRequested);
  });
  const auto t0 = std::chrono::steady_clock::now();
  run.Go({1000, 100, 500, 5000, 0}, 7, [&](ProbeContext&) {
    ++calls;
    return 0;
  });
  stopper.join();
  EXPECT_EQ(calls, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(run.state.load(), Idle);
}

}  // namespace
}  // namespace tralbex
