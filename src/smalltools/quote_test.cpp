// The Quote worker against loopback servers.
#include "smalltools/quote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "time/test_servers.h"

namespace tralbex {
namespace {

using testing::TcpAnswerServer;
using testing::TcpBehaviour;

struct QuoteRun {
  StringOutput output;
  RunState runState{Running};
  int started = 0, ended = 0;
  CallbackPage page{[this](unsigned m, uintptr_t, intptr_t) -> intptr_t {
    if (m == WM_TOOL_NOTIFY0) ++started;
    if (m == WM_TOOL_NOTIFY1) ++ended;
    return 0;
  }};
  QuoteRequest Request(const std::string& server, uint16_t port) {
    QuoteRequest r;
    r.server = server;
    r.port = port;
    r.output = &output;
    r.page = &page;
    r.runState = &runState;
    return r;
  }
};

TEST(Quote, QuotationThenClose) {
  struct Case {
    const char* what;
    std::string sent;
    std::string shown;
  } cases[] = {
      {"CR LF gives one line break", "A stitch in time.\r\n  -- Proverb\r\n", "A stitch in time.\r\n  -- Proverb\r\n\r\n"},
      {"bare LF", "line one\nline two\n", "line one\r\nline two\r\n\r\n"},
      {"control bytes are shown", std::string("bell\x07 tab\x09 high\xE9", 16), "bell<7> tab<9> high<233>\r\n"},
      {"a quote longer than one piece loses nothing", std::string(1500, 'q'), std::string(1500, 'q') + "\r\n"},
  };
  for (const auto& c : cases) {
    TcpAnswerServer server({c.sent});
    QuoteRun run;
    auto request = run.Request("127.0.0.1", server.port());
    EXPECT_EQ(QuoteWorker(request), QuoteEnd::kComplete) << c.what;
    EXPECT_EQ(run.output.Text(), c.shown) << c.what;
    EXPECT_EQ(run.runState.load(), Idle);
    EXPECT_EQ(run.started, 1);
    EXPECT_EQ(run.ended, 1);
  }
}

TEST(Quote, FailuresShowOneLine) {
  uint16_t closedPort = 0;
  {
    TcpAnswerServer gone({""});
    closedPort = gone.port();
  }
  QuoteRun refused;
  auto request = refused.Request("127.0.0.1", closedPort);
  EXPECT_EQ(QuoteWorker(request), QuoteEnd::kFailed);
  EXPECT_EQ(refused.output.Text(), "Cannot get a quote from 127.0.0.1: Connection Refused\r\n\r\n");
  EXPECT_EQ(refused.runState.load(), Idle);

  // Too long to be a host name: fails without asking any resolver.
  QuoteRun unresolved;
  std::string name(300, 'q');
  request = unresolved.Request(name, kQuotePort);
  EXPECT_EQ(QuoteWorker(request), QuoteEnd::kFailed);
  EXPECT_EQ(unresolved.output.Text(), "Cannot get a quote from " + name + ": Host name not resolved\r\n");
  EXPECT_EQ(unresolved.ended, 1);
}

TEST(Quote, StopEndsASilentRunAtOnce) {
  TcpAnswerServer silent({"", true});
  QuoteRun run;
  auto request = run.Request("127.0.0.1", silent.port());
  std::thread worker;
  ASSERT_TRUE(StartQuote(request, worker));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(run.runState.load(), Running);
  auto asked = std::chrono::steady_clock::now();
  run.runState.store(StopRequested);
  worker.join();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_LT(took, 500);
  EXPECT_EQ(run.output.Text(), "\r\n");
  EXPECT_EQ(run.runState.load(), Idle);
}

TEST(Quote, EndlessServerIsCut) {
  TcpAnswerServer flood({"x", false, true});
  QuoteRun run;
  auto request = run.Request("127.0.0.1", flood.port());
  EXPECT_EQ(QuoteWorker(request), QuoteEnd::kComplete);
  EXPECT_LE(run.output.Text().size(), kQuoteMaxBytes * 5 + 2);
}

}  // namespace
}  // namespace tralbex
