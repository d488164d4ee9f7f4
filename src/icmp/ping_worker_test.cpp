#include "icmp/ping_worker.h"

#include <gtest/gtest.h>

#include <string>

#include "icmp/echo.h"
#include "net/sinks.h"

namespace tralbex {
namespace {

TEST(ClampPingSettings, Table) {
  struct Case {
    const char* what;
    PingSettings in;
    PingSettings out;
  };
  // {count, delay, size, timeout}
  const Case cases[] = {
      {"defaults stay", {5, 1, 50, 5000}, {5, 1, 56, 5000}},
      {"count 0 and delay 0: endless, 1 s apart, at most 256 bytes", {0, 0, 1000, 5000}, {32767, 1, 256, 5000}},
      {"negative count", {-3, 2, 64, 5000}, {32767, 2, 64, 5000}},
      {"count 1000 keeps delay 0", {1000, 0, 1000, 5000}, {1000, 0, 1000, 5000}},
      {"count 1001 forces delay 1 and 256 bytes", {1001, 0, 1000, 5000}, {1001, 1, 256, 5000}},
      {"size 10 becomes 56", {3, 1, 10, 5000}, {3, 1, 56, 5000}},
      {"size 20000 becomes 16383", {3, 1, 20000, 5000}, {3, 1, 16383, 5000}},
      {"negative delay becomes 0", {3, -5, 64, 5000}, {3, 0, 64, 5000}},
      {"timeout 100 becomes 500", {3, 1, 64, 100}, {3, 1, 64, 500}},
      {"timeout 500 stays", {3, 1, 64, 500}, {3, 1, 64, 500}},
      {"long run with a small size keeps it raised to 56", {2000, 3, 10, 5000}, {2000, 3, 56, 5000}},
  };
  for (const auto& c : cases) {
    PingSettings got = ClampPingSettings(c.in);
    EXPECT_EQ(got.count, c.out.count) << c.what;
    EXPECT_EQ(got.delay, c.out.delay) << c.what;
    EXPECT_EQ(got.size, c.out.size) << c.what;
    EXPECT_EQ(got.timeout, c.out.timeout) << c.what;
  }
}

TEST(PingLine, SuccessAndFailureTemplates) {
  EXPECT_EQ(PingLine("10.0.0.1", 3, 0, 12000),
            "ping 10.0.0.1           packet 3            round trip time = 12 ms.  successful\r\n");
  // Below 10 ms two decimals, so a LAN round trip does not read 0; from 10 ms whole milliseconds.
  EXPECT_EQ(PingLine("10.0.0.1", 1, 0, 52),
            "ping 10.0.0.1           packet 1            round trip time = 0.05 ms.  successful\r\n");
  EXPECT_EQ(PingLine("10.0.0.1", 2, 0, 9996),
            "ping 10.0.0.1           packet 2            round trip time = 10 ms.  successful\r\n");
  EXPECT_EQ(PingLine("10.0.0.1", 2, 11010, 0),
            "ping 10.0.0.1           packet 2            failed, retcode = 11010 (Timed Out)\r\n");
  EXPECT_EQ(PingLine("127.0.0.1", 1, 10013, 0),
            "ping 127.0.0.1          packet 1            failed, retcode = 10013 (WSAEACCES)\r\n");
  EXPECT_EQ(PingLine("127.0.0.1", 1, -1, 0),
            "ping 127.0.0.1          packet 1            failed, retcode = -1 ([-1])\r\n");
  EXPECT_EQ(PingLine("127.0.0.1", 4, 12, 0),
            "ping 127.0.0.1          packet 4            failed, retcode = 12 ([12])\r\n");
}

TEST(PingNotes, EncodeAndDecodeBothWays) {
  EXPECT_EQ(EncodePingCounts(3, 5), (3 << 16) | 5);
  const PingEchoDone done = DecodePingEchoDone(EncodePingCounts(3, 5));
  EXPECT_EQ(done.received, 3u);
  EXPECT_EQ(done.sequence, 5u);
  // The counts travel as 16 bits each, as the page has always read them.
  const PingRunEnded end = DecodePingRunEnded(EncodePingCounts(0x10002, 0x1FFFF));
  EXPECT_EQ(end.received, 2u);
  EXPECT_EQ(end.sent, 0xFFFFu);
  EXPECT_EQ(EncodePingPace(0), 10 << 16);
  EXPECT_EQ(DecodePingPace(EncodePingPace(250)), 260);
}

TEST(PingStats, SummaryAndLostPercentage) {
  struct Case {
    const char* what;
    std::vector<std::pair<bool, uint64_t>> echoes;  // answered, µs
    std::string summary;
  };
  const Case cases[] = {
      {"all answered", {{true, 3000}, {true, 5000}, {true, 4000}},
       "3 packets sent; 3 packets received; 0% lost.  Round trip times (ms): Minimum: 3.00, Maximum: 5.00, "
       "Average: 4.00, Jitter: 0.82"},
      {"LAN round trips keep their hundredths", {{true, 48}, {true, 61}, {true, 55}, {true, 52}},
       "4 packets sent; 4 packets received; 0% lost.  Round trip times (ms): Minimum: 0.05, Maximum: 0.06, "
       "Average: 0.05, Jitter: 0.00"},
      {"only the second answered: no jitter", {{false, 0}, {true, 7000}, {false, 0}},
       "3 packets sent; 1 packets received; 66% lost.  Round trip times (ms): Minimum: 7.00, Maximum: 7.00, "
       "Average: 7.00, Jitter: 0.00"},
      {"none answered", {{false, 0}, {false, 0}},
       "2 packets sent; 0 packets received; 100% lost.  Round trip times (ms): no replies"},
      {"stopped before the first echo", {}, "0 packets sent; 0 packets received; 0% lost.  Round trip times (ms): no replies"},
      {"two of three", {{true, 1000}, {true, 2000}, {false, 0}},
       "3 packets sent; 2 packets received; 33% lost.  Round trip times (ms): Minimum: 1.00, Maximum: 2.00, "
       "Average: 1.50, Jitter: 0.50"},
      {"from 10 ms whole milliseconds", {{true, 9999}, {true, 30000}, {true, 20000}},
       "3 packets sent; 3 packets received; 0% lost.  Round trip times (ms): Minimum: 10, Maximum: 30, "
       "Average: 20, Jitter: 8.17"},
      {"a first round trip of 99999 ms is a minimum like any other", {{true, 99999000}, {true, 100000000}},
       "2 packets sent; 2 packets received; 0% lost.  Round trip times (ms): Minimum: 99999, Maximum: 100000, "
       "Average: 100000, Jitter: 0.50"},
      {"long round trips do not overflow the average", {{true, 4000000000000u}, {true, 4000000000000u}},
       "2 packets sent; 2 packets received; 0% lost.  Round trip times (ms): Minimum: 4000000000, "
       "Maximum: 4000000000, Average: 4000000000, Jitter: 0.00"},
      {"zero round trips", {{true, 0}, {true, 0}},
       "2 packets sent; 2 packets received; 0% lost.  Round trip times (ms): Minimum: 0.00, Maximum: 0.00, "
       "Average: 0.00, Jitter: 0.00"},
  };
  for (const auto& c : cases) {
    PingStats s;
    for (auto [ok, rtt] : c.echoes) s.Add(ok, rtt);
    EXPECT_EQ(PingSummary(s), c.summary) << c.what;
  }
}

TEST(RunPing, UnresolvableTargetStartsNothing) {
  StringStatus status;
  StringOutput output;
  int notifications = 0;
  CallbackPage page([&](unsigned, uintptr_t, intptr_t) {
    ++notifications;
    return intptr_t{0};
  });
  RunState state{Running};
  PingRequest request;
  request.host = "255.255.255.255";
  request.dataSize = 20;
  request.count = 3;
  request.timeout = 100;
  request.status = &status;
  request.output = &output;
  request.page = &page;
  request.state = &state;
  request.delay = 0;
  EXPECT_FALSE(RunPing(request));
  EXPECT_EQ(state.load(), Idle);
  EXPECT_EQ(status.Text(), "Invalid Address 255.255.255.255");
  EXPECT_EQ(notifications, 0) << "no run-state message: the caption stays Start";
  EXPECT_EQ(output.Text(), "");
}

// The worker's contract with its page, checked with a run that needs no network: the datagram
// service or the raw socket is missing here, so every echo fails at once.
TEST(RunPingWorker, NotificationsAndLinesWhenEveryEchoFails) {
  if (LoadIcmpLibrary() != 0) GTEST_SKIP() << "the datagram service is allowed here; see the namespace tests";
  StringStatus status;
  StringOutput output;
  struct Seen {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    std::string host;
    unsigned size;
    int result;
  };
  std::vector<Seen> seen;
  RunState state{Running};
  CallbackPage page([&](unsigned m, uintptr_t w, intptr_t l) {
    Seen s{m, w, l, "", 0, 0};
    if (m == WM_TOOL_NOTIFY2) {
      auto* r = reinterpret_cast<ProbeContext*>(w);
      s.host = r->host;
      s.size = r->dataSize;
      s.result = *r->result;
    }
    if (m == WM_TOOL_RUNSTATE) s.lParam = state.load();
    seen.push_back(s);
    return intptr_t{0};
  });
  PingRequest request;
  request.host = "127.0.0.1";
  request.dataSize = 20;
  request.count = 2;
  request.timeout = 100;
  request.delay = 0;
  request.status = &status;
  request.output = &output;
  request.page = &page;
  request.state = &state;
  std::thread worker;
  ASSERT_TRUE(StartPing(request, &worker));
  worker.join();

  const std::string line = "ping 127.0.0.1          packet %d            failed, retcode = -1 ([-1])\r\n";
  std::string expected;
  for (int i = 1; i <= 2; ++i) {
    char buf[128];
    std::snprintf(buf, sizeof buf, line.c_str(), i);
    expected += buf;
  }
  expected += "2 packets sent; 0 packets received; 100% lost.  Round trip times (ms): no replies\r\n";
  EXPECT_EQ(output.Text(), expected);
  EXPECT_EQ(state.load(), Idle);

  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].message, WM_TOOL_RUNSTATE);
  EXPECT_EQ(seen[0].lParam, Running);
  EXPECT_EQ(seen[1].message, WM_TOOL_NOTIFY0);
  EXPECT_EQ(seen[1].wParam, 0u);
  EXPECT_EQ(seen[2].message, WM_TOOL_NOTIFY1);
  EXPECT_EQ(seen[2].lParam, 10 << 16) << "(max + 10) << 16";
  EXPECT_EQ(seen[3].message, WM_TOOL_NOTIFY2);
  EXPECT_EQ(seen[3].lParam, (0 << 16) | 1);
  EXPECT_EQ(seen[3].host, "127.0.0.1");
  EXPECT_EQ(seen[3].size, 28u) << "data size 20 is raised to 28";
  EXPECT_EQ(seen[3].result, -1);
  EXPECT_EQ(seen[5].lParam, (0 << 16) | 2);
  EXPECT_EQ(seen[6].message, WM_TOOL_NOTIFY0);
  EXPECT_EQ(seen[6].wParam, 255u);
  EXPECT_EQ(seen[6].lParam, 2);
  EXPECT_EQ(seen[7].message, WM_TOOL_RUNSTATE);
  EXPECT_EQ(seen[7].lParam, Idle);
}

TEST(RunPingWorker, StoppedBeforeTheFirstEcho) {
  StringOutput output;
  std::vector<std::pair<unsigned, intptr_t>> seen;
  CallbackPage page([&](unsigned m, uintptr_t w, intptr_t l) {
    if (m == WM_TOOL_NOTIFY0) seen.emplace_back(static_cast<unsigned>(w), l);
    return intptr_t{0};
  });
  RunState state{StopRequested};
  ProbeContext r;
  r.target.sin_family = AF_INET;
  r.output = &output;
  r.page = &page;
  r.stop = &state;
  r.count = 5;
  RunPingWorker(r);
  EXPECT_EQ(output.Text(), "\r\n");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, 255u);
  EXPECT_EQ(seen[1].second, 0);
  EXPECT_EQ(state.load(), Idle);
}

}  // namespace
}  // namespace tralbex
