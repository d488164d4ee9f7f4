// The echo-service engine over a scripted echo service: lines, notifications and the hop loop's ends.
#include "icmp/trace_route.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "icmp/scripted_trace_service.h"
#include "icmp/trace_options.h"
#include "icmp/trace_settings.h"
#include "icmp/trace_stats.h"

namespace tralbex {
namespace {

uint32_t Ip(const char* text) { return inet_addr(text); }

using Answer = testing::ScriptedAnswer;
using ScriptedService = testing::ScriptedTraceService;

// What the page was told.
struct Note {
  unsigned message;
  uintptr_t wParam;
  intptr_t lParam;
  bool hasRecord = false;
  TraceReply record;
};

struct TraceRun {
  std::string text;
  std::vector<Note> notes;
  bool reached = false;
  int finalState = -1;
};

// A route of routers 10.9.1.1, 10.9.2.1, 10.9.3.1 in front of the destination 10.9.4.2. Each router's two
// echoes take 10 x ttl and 10 x ttl + 2 ms.
Answer FourHops(int ttl, int n) {
  static const char* routers[] = {"10.9.1.1", "10.9.2.1", "10.9.3.1"};
  if (ttl == 0) return {true, 0, "10.9.4.2", 5};
  if (ttl <= 3) return {true, 11013, routers[ttl - 1], 10L * ttl + 2 * n};
  return {true, 0, "10.9.4.2", 10L * ttl + 2 * n};
}

TraceRun Trace(ScriptedService& service, const std::string& host = "10.9.4.2", int maxHops = 30,
          std::function<std::string(uint32_t)> reverse = nullptr,
          std::function<void(const Note&, RunState&)> onNote = nullptr, int rounds = 1, TraceStats* stats = nullptr) {
  TraceRun run;
  StringOutput output;
  RunState state{Running};
  CallbackPage page([&](unsigned message, uintptr_t w, intptr_t l) -> intptr_t {
    Note note{message, w, l, false, {}};
    if (message == WM_TOOL_NOTIFY1 && w != 0) {
      note.hasRecord = true;
      note.record = *reinterpret_cast<const TraceReply*>(w);
    }
    run.notes.push_back(note);
    if (onNote) onNote(note, state);
    return 0;
  });
  TraceRequest request;
  request.output = &output;
  request.page = &page;
  request.host = host;
  request.timeout = 900;
  request.maxHops = maxHops;
  request.resolve = static_cast<bool>(reverse);
  request.reverseName = reverse;
  request.state = &state;
  request.echoService = &service;
  request.payloadText = "from 10.9.0.2 gate 10.9.0.1 mask 255.255.255.0";
  request.rounds = rounds;
  request.roundPause = 0;
  request.stats = stats;
  if (PrepareTrace(request)) run.reached = TraceEchoWorker(request);
  run.text = output.Text();
  run.finalState = state.load();
  return run;
}

constexpr const char* kHeader = "Hop         Avg          Diff           Address\r\n";

TEST(TraceEchoEngine, ReachesTheDestinationAtHopFour) {
  ScriptedService service;
  service.script = FourHops;
  TraceRun run = Trace(service);
  EXPECT_TRUE(run.reached);
  EXPECT_EQ(run.text, std::string("Tracing route to 10.9.4.2\r\n"
                                  "50 bytes from 10.9.4.2: time=5.00 ms\r\n") +
                          kHeader +
                          " 1\t11          \t11          \t10.9.1.1\r\n"
                          " 2\t21          \t10          \t10.9.2.1\r\n"
                          " 3\t31          \t10          \t10.9.3.1\r\n"
                          " 4\t41          \t10          \t10.9.4.2\r\n"
                          "host reached\r\n");
  EXPECT_EQ(run.finalState, Idle);
  // Destination echo plus two echoes for each of the four hops, with TTL 1..4 and the 50-byte payload.
  ASSERT_EQ(service.sent.size(), 9u);
  EXPECT_EQ(service.sent[0].ttl, 0);
  EXPECT_EQ(service.sent[7].ttl, 4);
  EXPECT_EQ(service.sent[8].ttl, 4);
  for (auto size : service.dataSizes) EXPECT_EQ(size, 50u);
  for (const auto& o : service.sent) EXPECT_TRUE(o.options.empty());
}

TEST(TraceEchoEngine, NotificationsFollowTheHops) {
  ScriptedService service;
  service.script = FourHops;
  TraceRun run = Trace(service);
  // RUNSTATE, NOTIFY0 start, 4 x (NOTIFY1 start, NOTIFY1 end), NOTIFY0 end, RUNSTATE.
  ASSERT_EQ(run.notes.size(), 12u);
  EXPECT_EQ(run.notes[0].message, WM_TOOL_RUNSTATE);
  EXPECT_EQ(run.notes[1].message, WM_TOOL_NOTIFY0);
  EXPECT_EQ(run.notes[1].wParam, 0u);
  EXPECT_EQ(run.notes[1].lParam, 0);
  for (int hop = 1; hop <= 4; ++hop) {
    const Note& start = run.notes[2 * hop];
    const Note& end = run.notes[2 * hop + 1];
    EXPECT_EQ(start.message, WM_TOOL_NOTIFY1);
    EXPECT_EQ(start.wParam, 0u);
    EXPECT_EQ(start.lParam, hop << 16);
    EXPECT_EQ(end.message, WM_TOOL_NOTIFY1);
    ASSERT_TRUE(end.hasRecord);
    EXPECT_EQ(end.lParam, hop << 16 | 1);
    EXPECT_EQ(end.record.rtt, 10 * hop + 1);  // the hop's average
    EXPECT_EQ(end.record.status, hop < 4 ? 11013 : 0);
  }
  EXPECT_EQ(run.notes[10].message, WM_TOOL_NOTIFY0);
  EXPECT_EQ(run.notes[10].wParam, 0xFFu);
  EXPECT_EQ(run.notes[10].lParam, 4 << 16);
  EXPECT_EQ(run.notes[11].message, WM_TOOL_RUNSTATE);
}

TEST(TraceEchoEngine, SilentRouterShowsTimedOutAndTheTraceGoesOn) {
  ScriptedService service;
  service.script = [](int ttl, int n) {
    if (ttl == 2) return Answer{false, 11010};
    return FourHops(ttl, n);
  };
  TraceRun run = Trace(service);
  EXPECT_TRUE(run.reached);
  EXPECT_THAT(run.text, ::testing::HasSubstr(" 1\t11          \t11          \t10.9.1.1\r\n"
                                             " 2\t*\t*\tTimed out\r\n"
                                             " 3\t31          \t20          \t10.9.3.1\r\n"));
  // The silent hop still hands the page the record (a reply came earlier), marked unanswered, Timed out.
  const Note& end2 = run.notes[5];
  ASSERT_TRUE(end2.hasRecord);
  EXPECT_EQ(end2.lParam, 2 << 16 | 2);
  EXPECT_EQ(end2.record.status, 11010);
}

TEST(TraceEchoEngine, NoRecordBeforeTheFirstReply) {
  ScriptedService service;
  service.script = [](int ttl, int n) {
    if (ttl == 1) return Answer{false, 11010};
    return FourHops(ttl, n);
  };
  TraceRun run = Trace(service);
  EXPECT_FALSE(run.notes[3].hasRecord);
  EXPECT_EQ(run.notes[3].lParam, 1 << 16 | 2);
  EXPECT_TRUE(run.notes[5].hasRecord);
}

TEST(TraceEchoEngine, EndsOfTheHopLoop) {
  struct Case {
    const char* description;
    std::function<Answer(int, int)> script;
    int maxHops;
    bool reached;
    int lastHop;
    int lastStatus;
    const char* tail;
  } cases[] = {
      {"host unreachable from router 3 prints no line for that hop",
       [](int ttl, int n) { return ttl >= 3 ? Answer{true, 11003, "10.9.3.1", 1} : FourHops(ttl, n); }, 30, false, 3,
       11003, " 2\t21          \t10          \t10.9.2.1\r\nnot reached\r\n"},
      {"never reached within five hops probes hops 1-5",
       [](int ttl, int) { return ttl == 0 ? Answer{false, 11010} : Answer{true, 11013, "10.9.1.1", 1}; }, 5, false,
       5, 11013, " 5\t1.00        \t0.00        \t10.9.1.1\r\nnot reached\r\n"},
      {"a socket error ends the trace",
       [](int, int) { return Answer{false, 10065}; }, 30, false, 1, 10065,
       " 1\t*\t*\treturn code 10065\r\nnot reached\r\n"},
      {"a second echo lost after the first answered",
       [](int ttl, int n) { return ttl == 4 && n == 1 ? Answer{false, 11010} : FourHops(ttl, n); }, 4, false, 4,
       11010, " 4\t*\t*\tTimed out\r\nnot reached\r\n"},
  };
  for (const auto& c : cases) {
    ScriptedService service;
    service.script = c.script;
    TraceRun run = Trace(service, "10.9.4.2", c.maxHops);
    EXPECT_EQ(run.reached, c.reached) << c.description;
    EXPECT_THAT(run.text, ::testing::EndsWith(c.tail)) << c.description;
    const Note& end = run.notes[run.notes.size() - 2];
    EXPECT_EQ(end.message, WM_TOOL_NOTIFY0) << c.description;
    EXPECT_EQ(end.lParam, (c.lastHop << 16) | (c.lastStatus & 0xFFFF)) << c.description;
  }
}

TEST(TraceEchoEngine, DestinationEchoLines) {
  struct Case {
    Answer answer;
    const char* line;
  } cases[] = {
      {{true, 0, "10.9.4.2", 7}, "50 bytes from 10.9.4.2: time=7.00 ms\r\n"},
      {{true, 0, "10.9.4.2", 0, 57}, "50 bytes from 10.9.4.2: time=0.06 ms\r\n"},
      {{true, 11003, "10.9.3.1", 2}, "Host Unreachable from 10.9.3.1: time=2.00 ms\r\n"},
      {{false, 11010}, "Timed out\r\n"},
  };
  for (const auto& c : cases) {
    ScriptedService service;
    service.script = [&](int ttl, int n) { return ttl == 0 ? c.answer : FourHops(ttl, n); };
    TraceRun run = Trace(service);
    EXPECT_THAT(run.text, ::testing::StartsWith(std::string("Tracing route to 10.9.4.2\r\n") + c.line));
  }
}

TEST(TraceEchoEngine, LanHopsShowHundredthsAndFallingTimes) {
  // Hop 1 averages 55 us, hop 2 40 us, the destination 12.5 ms: the lines show hundredths below 10 ms, a
  // fall as a negative change, whole milliseconds from 10 ms up; the page gets the microseconds.
  ScriptedService service;
  service.script = [](int ttl, int n) -> Answer {
    if (ttl == 0) return {true, 0, "10.9.4.2", 0, 80};
    if (ttl == 1) return {true, 11013, "10.9.1.1", 0, n == 0 ? 50u : 60u};
    if (ttl == 2) return {true, 11013, "10.9.2.1", 0, 40};
    return {true, 0, "10.9.4.2", 0, n == 0 ? 12000u : 13000u};
  };
  TraceRun run = Trace(service);
  EXPECT_THAT(run.text, ::testing::HasSubstr("50 bytes from 10.9.4.2: time=0.08 ms\r\n"));
  EXPECT_THAT(run.text, ::testing::HasSubstr(" 1\t0.06        \t0.06        \t10.9.1.1\r\n"
                                             " 2\t0.04        \t-0.02       \t10.9.2.1\r\n"
                                             " 3\t13          \t12          \t10.9.4.2\r\n"));
  const Note& end1 = run.notes[3];
  ASSERT_TRUE(end1.hasRecord);
  EXPECT_EQ(end1.record.rttMicros, 55u);
  EXPECT_EQ(end1.record.rtt, 0);
}

TEST(TraceEchoEngine, ResolvedNamesAndStatusNotes) {
  ScriptedService service;
  service.script = FourHops;
  auto names = [](uint32_t a) -> std::string {
    if (a == Ip("10.9.1.1")) return "r1.test";
    if (a == Ip("10.9.4.2")) return "dest.test";
    return "";
  };
  TraceRun run = Trace(service, "10.9.4.2", 30, names);
  EXPECT_THAT(run.text, ::testing::HasSubstr(" 1\t11          \t11          \t10.9.1.1       \tr1.test\r\n"
                                             " 2\t21          \t10          \t10.9.2.1\r\n"));
  EXPECT_THAT(run.text, ::testing::HasSubstr(" 4\t41          \t10          \t10.9.4.2       \tdest.test\r\n"));
}

TEST(TraceEchoEngine, SourceRouteGoesWithEveryHopProbe) {
  ScriptedService service;
  service.script = FourHops;
  TraceRun run = Trace(service, "10.9.4.2,10.9.1.1,bogus,10.9.2.1");
  EXPECT_THAT(run.text, ::testing::StartsWith("Tracing route to 10.9.4.2\r\n"));
  const std::vector<uint8_t> route = BuildSourceRouteOption("x,10.9.1.1,10.9.2.1", Ip("10.9.4.2"));
  ASSERT_EQ(route.size(), kTraceOptionBytes);
  EXPECT_EQ(route[1], 15);
  ASSERT_EQ(service.sent.size(), 9u);
  EXPECT_TRUE(service.sent[0].options.empty());  // the destination echo goes without options
  for (std::size_t i = 1; i < service.sent.size(); ++i) EXPECT_EQ(service.sent[i].options, route) << i;
}

TEST(TraceEchoEngine, StopEndsTheLoopBeforeTheNextHop) {
  ScriptedService service;
  service.script = FourHops;
  TraceRun run = Trace(service, "10.9.4.2", 30, nullptr, [](const Note& note, RunState& state) {
    if (note.message == WM_TOOL_NOTIFY1 && note.lParam == (2 << 16 | 1)) state.store(StopRequested);
  });
  EXPECT_FALSE(run.reached);
  EXPECT_THAT(run.text, ::testing::EndsWith(" 2\t21          \t10          \t10.9.2.1\r\nnot reached\r\n"));
  EXPECT_EQ(run.finalState, Idle);
  EXPECT_EQ(service.sent.size(), 5u);
}

// Three rounds over FourHops where hop 2 loses the first echo of round 2 and the destination answers in
// 100 + n x 30 us: every echo counts once, lost ones as lost, and the times give best/avg/worst/deviation.
TEST(TraceEchoRounds, EveryEchoCountsPerHop) {
  ScriptedService service;
  service.script = [](int ttl, int n) -> Answer {
    if (ttl == 2 && n == 2) return {false, 11010};
    if (ttl == 4) return {true, 0, "10.9.4.2", 0, 100u + 30u * static_cast<unsigned>(n)};
    return FourHops(ttl, n);
  };
  TraceStats stats;
  TraceRun run = Trace(service, "10.9.4.2", 30, nullptr, nullptr, 3, &stats);
  EXPECT_TRUE(run.reached);
  EXPECT_EQ(stats.Rounds(), 3);
  const std::vector<TraceHopStats> hops = stats.Hops();
  ASSERT_EQ(hops.size(), 4u);
  EXPECT_EQ(hops[0].sent, 6u);
  EXPECT_EQ(hops[0].lost, 0u);
  EXPECT_EQ(hops[1].sent, 5u);  // no second echo after the lost first one
  EXPECT_EQ(hops[1].lost, 1u);
  EXPECT_DOUBLE_EQ(hops[1].LossPercent(), 20.0);
  EXPECT_EQ(hops[3].address, Ip("10.9.4.2"));
  const RoundTripStats t = hops[3].Times();  // 100, 130, ..., 250 us
  EXPECT_EQ(t.count, 6u);
  EXPECT_DOUBLE_EQ(t.minMs, 0.1);
  EXPECT_DOUBLE_EQ(t.maxMs, 0.25);
  EXPECT_DOUBLE_EQ(t.avgMs, 0.175);
  EXPECT_NEAR(t.mdevMs, 0.0512, 0.0001);
  // Each round prints its own pass; rounds 1 and 2 end with 0xFE, the last with 0xFF.
  EXPECT_EQ(std::count_if(run.notes.begin(), run.notes.end(),
                          [](const Note& n) { return n.message == WM_TOOL_NOTIFY0 && n.wParam == kTraceRoundEnded; }),
            2);
  EXPECT_EQ(run.notes[run.notes.size() - 2].wParam, kTraceRunEnded);
  EXPECT_THAT(run.text, ::testing::HasSubstr(" 2\t*\t*\tTimed out\r\n"));
  EXPECT_THAT(run.text, ::testing::EndsWith("host reached\r\n"));
  EXPECT_EQ(service.sent.size(), 1u + 6 + 5 + 6 + 6);
}

TEST(TraceEchoRounds, StopEndsRepeatsPromptly) {
  struct Case {
    const char* description;
    bool midRound;      // stop at hop 2 of round 3, else at the end of round 2
    int rounds;         // rounds completed
    unsigned hop1Sent;
    unsigned hop3Sent;
  } cases[] = {
      {"stop between rounds", false, 2, 4, 4},
      {"stop in the middle of a round", true, 2, 6, 4},
  };
  for (const auto& c : cases) {
    ScriptedService service;
    service.script = FourHops;
    TraceStats stats;
    int roundEnds = 0;
    // Until stopped: 0 rounds.
    TraceRun run = Trace(service, "10.9.4.2", 30, nullptr,
                         [&](const Note& note, RunState& state) {
                           const bool roundEnd = note.message == WM_TOOL_NOTIFY0 && note.wParam == kTraceRoundEnded;
                           if (roundEnd) ++roundEnds;
                           if (!c.midRound && roundEnd && roundEnds == 2) state.store(StopRequested);
                           if (c.midRound && roundEnds == 2 && note.message == WM_TOOL_NOTIFY1 &&
                               note.lParam == (2 << 16 | 1))
                             state.store(StopRequested);
                         },
                         0, &stats);
    EXPECT_EQ(run.finalState, Idle) << c.description;
    EXPECT_EQ(stats.Rounds(), c.rounds) << c.description;
    EXPECT_EQ(stats.Hop(1).sent, c.hop1Sent) << c.description;
    EXPECT_EQ(stats.Hop(3).sent, c.hop3Sent) << c.description;
    // The run still ends with one 0xFF notification, so the page and the CLI close it.
    EXPECT_EQ(std::count_if(run.notes.begin(), run.notes.end(),
                            [](const Note& n) { return n.message == WM_TOOL_NOTIFY0 && n.wParam == kTraceRunEnded; }),
              1)
        << c.description;
    EXPECT_EQ(run.notes.back().message, WM_TOOL_RUNSTATE) << c.description;
  }
}

TEST(TraceStatsTable, RowsOfTheHopsProbed) {
  TraceStats stats;
  stats.RecordEcho(1, true, Ip("10.9.1.1"), 50, 11013);
  stats.RecordEcho(1, true, Ip("10.9.1.1"), 70, 11013);
  stats.SetHostName(1, "r1.test");
  stats.RecordEcho(2, false, 0, 0, 11010);
  stats.RecordEcho(3, true, Ip("10.9.4.2"), 12000, 0);
  stats.RecordEcho(3, false, 0, 0, 11010);
  EXPECT_EQ(FormatTraceStatsTable(stats.Hops()),
            "Hop  Address           Sent   Lost   Loss%     Best      Avg    Worst      Dev  Host Name\r\n"
            "  1  10.9.1.1             2      0     0.0     0.05     0.06     0.07     0.01  r1.test\r\n"
            "  2  *                    1      1   100.0        -        -        -        -\r\n"
            "  3  10.9.4.2             2      1    50.0       12       12       12     0.00\r\n");
  EXPECT_EQ(stats.Hop(4).hop, 0);
  stats.Reset();
  EXPECT_TRUE(stats.Hops().empty());
}

TEST(TraceEchoEngine, UnresolvableHostAndMissingService) {
  ScriptedService service;
  service.script = FourHops;
  TraceRun unresolved = Trace(service, ",10.9.1.1");
  EXPECT_EQ(unresolved.text, "Failed to resolve name \r\n");
  EXPECT_TRUE(unresolved.notes.empty());
  EXPECT_EQ(unresolved.finalState, Idle);

  service.available = false;
  TraceRun missing = Trace(service);
  EXPECT_EQ(missing.text, "Tracing route to 10.9.4.2\r\nICMP echo service not available\r\n");
  ASSERT_EQ(missing.notes.size(), 2u);  // the RUNSTATE pair only
  EXPECT_EQ(missing.finalState, Idle);
}

TEST(TraceEchoEngine, StartTraceRunsTheWorkerOnItsOwnThread) {
  ScriptedService service;
  service.script = FourHops;
  StringOutput output;
  RunState state{Running};
  std::vector<unsigned> messages;
  CallbackPage page([&](unsigned m, uintptr_t, intptr_t) -> intptr_t {
    messages.push_back(m);
    return 0;
  });
  TraceRequest request;
  request.output = &output;
  request.page = &page;
  request.host = "10.9.4.2";
  request.maxHops = 5;
  request.state = &state;
  request.echoService = &service;
  std::thread worker;
  ASSERT_TRUE(StartTrace(request, &worker));
  worker.join();
  EXPECT_EQ(state.load(), Idle);
  EXPECT_THAT(output.Text(), ::testing::EndsWith("host reached\r\n"));
  EXPECT_EQ(messages.front(), WM_TOOL_RUNSTATE);
  EXPECT_EQ(messages.back(), WM_TOOL_RUNSTATE);
}

}  // namespace
}  // namespace tralbex
