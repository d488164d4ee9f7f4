// The Quote worker against loopback servers.
#include "smalltools/quote.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "net/socket_wait.h"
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
  const std::string line = "Cannot get a quote from 127.0.0.1: ";
  struct Case {
    const char* what;
    std::optional<TcpBehaviour> server;  // none: nothing listens
    std::string shown;
  } cases[] = {
      {"refused", std::nullopt, line + "Connection Refused\r\n\r\n"},
      {"reset at once", TcpBehaviour{.bytes = "", .reset = true}, line + "Connection Reset\r\n\r\n"},
      {"part of a quote, then a reset", TcpBehaviour{.bytes = "A stitch in", .reset = true},
       "A stitch in\r\n" + line + "Connection Reset\r\n\r\n"},
      {"a line, then a reset", TcpBehaviour{.bytes = "A stitch in time.\r\n", .reset = true},
       "A stitch in time.\r\n" + line + "Connection Reset\r\n\r\n"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TcpAnswerServer> server;
    if (c.server) server = std::make_unique<TcpAnswerServer>(*c.server);
    QuoteRun run;
    auto request = run.Request("127.0.0.1", server ? server->port() : closedPort);
    EXPECT_EQ(QuoteWorker(request), QuoteEnd::kFailed) << c.what;
    EXPECT_EQ(run.output.Text(), c.shown) << c.what;
    EXPECT_EQ(run.runState.load(), Idle) << c.what;
    EXPECT_EQ(run.ended, 1) << c.what;
  }

  // Too long to be a host name: fails without asking any resolver.
  QuoteRun unresolved;
  std::string name(300, 'q');
  auto request = unresolved.Request(name, kQuotePort);
  EXPECT_EQ(QuoteWorker(request), QuoteEnd::kFailed);
  EXPECT_EQ(unresolved.output.Text(), "Cannot get a quote from " + name + ": Host name not resolved\r\n");
  EXPECT_EQ(unresolved.ended, 1);
}

// A listener whose accept queue is full and never served: a further connect gets no answer at all,
// as from a host that drops the connection request.
class UnansweredListener {
 public:
  UnansweredListener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_.get(), 0) != 0)
      return;
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 4; ++i) {
      Socket s = ConnectCancellable(a, 100);
      if (s) fillers_.push_back(std::move(s));
    }
  }
  uint16_t port() const { return port_; }

 private:
  Socket listener_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::vector<Socket> fillers_;
  uint16_t port_ = 0;
};

TEST(Quote, StopEndsARunAtOnce) {
  TcpAnswerServer silent({"", true});
  UnansweredListener unanswered;
  ASSERT_NE(unanswered.port(), 0);
  struct Case {
    const char* what;
    uint16_t port;
  } cases[] = {
      {"while the server is silent", silent.port()},
      {"while the connection is not answered", unanswered.port()},
  };
  for (const auto& c : cases) {
    QuoteRun run;
    auto request = run.Request("127.0.0.1", c.port);
    std::thread worker;
    ASSERT_TRUE(StartQuote(request, worker));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(run.runState.load(), Running) << c.what;
    auto asked = std::chrono::steady_clock::now();
    run.runState.store(StopRequested);
    worker.join();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_LT(took, 500) << c.what;
    EXPECT_EQ(run.output.Text(), "\r\n") << c.what;
    EXPECT_EQ(run.runState.load(), Idle) << c.what;
  }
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
