#include "directory/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "directory/session_poll.h"
#include "directory/test_server.h"
#include "net/texts.h"
#include "net/output.h"

namespace tralbex {
namespace {

using testing::ScriptedServer;
using testing::ServerStep;

struct ConvertCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(ConvertReceivedText, LineEndsAndUnprintableBytes) {
  const ConvertCase cases[] = {
      {"bare LF becomes CR LF", "a\nb\n", "a\r\nb\r\n"},
      {"CR LF is not doubled", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"lone CR becomes CR LF", "a\rb", "a\r\nb"},
      {"CR CR LF is two line ends", "a\r\r\nb", "a\r\n\r\nb"},
      {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb"},
      {"tab kept", "a\tb", "a\tb"},
      {"control and high bytes shown", std::string("\x01\x7f\xff", 3), "<1><127><255>"},
      {"NUL shown", std::string("a\0b", 3), "a<0>b"},
      {"empty", "", ""},
      {"UTF-8 name shown as text", "Jos\xc3\xa9\n", "Jos\xc3\xa9\r\n"},
      {"invalid sequence shown as numbers", "Jos\xc3\n", "Jos<195>\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertReceivedText(c.in), c.out) << c.what;
}

TEST(ConvertReceivedText, PairSplitBetweenChunksStaysOneLineEnd) {
  CrLfState state;
  std::string out = ConvertReceivedText("one\r", &state);
  out += ConvertReceivedText("\ntwo\r", &state);
  out += ConvertReceivedText("three", &state);
  EXPECT_EQ(out, "one\r\ntwo\r\nthree");
}

TEST(ConvertReceivedText, CharacterSplitBetweenChunksStaysWhole) {
  CrLfState state;
  std::string out = ConvertReceivedText("Jos\xc3", &state);
  out += ConvertReceivedText("\xa9 \xe2\x82", &state);
  out += ConvertReceivedText("\xac", &state);
  out += FinishReceivedText(state);
  EXPECT_EQ(out, "Jos\xc3\xa9 \xe2\x82\xac");
  // A character the text never completes is shown as numbers when it ends.
  out = ConvertReceivedText("end\xe2\x82", &state);
  out += FinishReceivedText(state);
  EXPECT_EQ(out, "end<226><130>");
}

TEST(AppendWithCrLf, LongTextIsConvertedPieceByPieceAndCapped) {
  StringOutput out;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  AppendWithCrLf(&out, text);
  EXPECT_LE(out.Text().size(), kOutputCap);
  EXPECT_NE(out.Text().find("line 4999\r\n"), std::string::npos);
  EXPECT_EQ(out.Text().find("\n\n"), std::string::npos);
}

struct SplitCase {
  const char* text;
  const char* host;
  const char* request;
};

TEST(SplitFingerText, UserHostForms) {
  const SplitCase cases[] = {
      {"alice@host.test", "host.test", "alice\r\n"},
      {"@host.test", "host.test", "\r\n"},
      {"host.test", "host.test", "\r\n"},
      {"a@b@c.test", "b@c.test", "a\r\n"},
      {"alice@", "", "alice\r\n"},
  };
  for (const auto& c : cases) {
    FingerTarget t = SplitFingerText(c.text);
    EXPECT_EQ(t.host, c.host) << c.text;
    EXPECT_EQ(t.request, c.request) << c.text;
  }
}

// Records what the session tells its page.
struct RecordingPage : PageWindow {
  std::vector<std::pair<unsigned, uintptr_t>> messages;
  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t) override {
    messages.emplace_back(message, wParam);
    return 0;
  }
  bool Ended() const {
    return !messages.empty() && messages.back() == std::make_pair(WM_TOOL_NOTIFY0, uintptr_t{255});
  }
};

struct SessionRun {
  StringOutput output;
  RecordingPage page;
  Session session;
  explicit SessionRun(SessionMember member, uint16_t port) : session(member, &output, &page) { session.SetPort(port); }
};

TEST(Session, WhoisBareLfAnswerIsShownWithCrLf) {
  ScriptedServer server({{"Domain Name: EXAMPLE.TEST\nRegistrar: one\n"}, {"last line\n", 30}});
  SessionRun run(SessionMember::Whois, server.port());
  ASSERT_TRUE(StartSession(run.session, "127.0.0.1", "example.test"));
  RunSession(run.session);
  EXPECT_EQ(run.output.Text(), "Domain Name: EXAMPLE.TEST\r\nRegistrar: one\r\nlast line\r\n\r\n**complete**\r\n");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "example.test\r\n");
  EXPECT_TRUE(run.page.Ended());
  EXPECT_FALSE(run.session.Active());
  EXPECT_EQ(run.session.Fd(), -1);
}

TEST(Session, FingerSendsTheUserPartOnly) {
  const SplitCase cases[] = {
      {"alice@127.0.0.1", "", "alice\r\n"},
      {"@127.0.0.1", "", "\r\n"},
      {"127.0.0.1", "", "\r\n"},
  };
  for (const auto& c : cases) {
    ScriptedServer server({{"Login: alice\r\n"}});
    SessionRun run(SessionMember::Finger, server.port());
    ASSERT_TRUE(StartSession(run.session, c.text, c.text)) << c.text;
    RunSession(run.session);
    ASSERT_EQ(server.Requests().size(), 1u) << c.text;
    EXPECT_EQ(server.Requests()[0], c.request) << c.text;
    EXPECT_EQ(run.output.Text(), "Login: alice\r\n\r\n**complete**\r\n") << c.text;
  }
}

TEST(Session, ServerThatClosesAtOnceOrSendsBinary) {
  struct Case {
    const char* what;
    std::vector<ServerStep> script;
    std::string shown;
  } cases[] = {
      {"nothing at all", {}, "\r\n**complete**\r\n"},
      {"binary bytes", {{std::string("\x00\x01ok\xfe\r", 6)}}, "<0><1>ok<254>\r\n\r\n**complete**\r\n"},
      {"bare CR line ends", {{"a\rb\r"}}, "a\r\nb\r\n\r\n**complete**\r\n"},
  };
  for (auto& c : cases) {
    ScriptedServer server(c.script);
    SessionRun run(SessionMember::Whois, server.port());
    ASSERT_TRUE(StartSession(run.session, "127.0.0.1", "x")) << c.what;
    RunSession(run.session);
    EXPECT_EQ(run.output.Text(), c.shown) << c.what;
  }
}

TEST(Session, MegabytesOfTextKeepTheOutputBounded) {
  std::string block;
  while (block.size() < 64 * 1024) block += "0123456789 abcdefghij klmnopqrst uvwxyz\n";
  std::vector<ServerStep> script(48, ServerStep{block});  // about 3 MB
  ScriptedServer server(script);
  SessionRun run(SessionMember::Finger, server.port());
  ASSERT_TRUE(StartSession(run.session, "127.0.0.1", ""));
  RunSession(run.session);
  std::string text = run.output.Text();
  EXPECT_LE(text.size(), kOutputCap);
  EXPECT_TRUE(text.ends_with("uvwxyz\r\n\r\n**complete**\r\n"));
}

TEST(Session, StopDuringASessionPrintsCancelled) {
  ScriptedServer server({{"first part\n"}}, /*holdOpen=*/true);
  SessionRun run(SessionMember::Finger, server.port());
  ASSERT_TRUE(StartSession(run.session, "@127.0.0.1", ""));
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.store(true);
  });
  auto begin = std::chrono::steady_clock::now();
  RunSession(run.session, &cancel);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  EXPECT_EQ(run.output.Text(), "first part\r\n\r\n**cancelled**\r\n");
  EXPECT_TRUE(run.page.Ended());
  EXPECT_EQ(run.page.messages.front().first, WM_TOOL_RUNSTATE);
}

TEST(Session, SilentServerTimesOut) {
  ScriptedServer server(std::vector<ServerStep>{}, /*holdOpen=*/true);
  SessionRun run(SessionMember::Whois, server.port());
  run.session.SetTimeouts(2000, 300);
  ASSERT_TRUE(StartSession(run.session, "127.0.0.1", "q"));
  RunSession(run.session);
  EXPECT_EQ(run.output.Text(), "\r\nTimed out\r\n**complete**\r\n");
}

TEST(Session, StartFailuresPrintTheirLineAndComplete) {
  // A port nobody listens on: take one from a closed listener.
  uint16_t closedPort = 0;
  {
    ScriptedServer probe(std::vector<ServerStep>{});
    closedPort = probe.port();
  }
  struct Case {
    const char* what;
    SessionMember member;
    const char* host;
    uint16_t port;
    std::string shown;
    int started;  // 1 running, 0 failed at once, -1 either (a refused connect may show either way)
  } cases[] = {
      {"whois name that does not resolve", SessionMember::Whois, "", 43,
       "Could not resolve the name.\r\n**complete**\r\n", 0},
      {"finger name that does not resolve", SessionMember::Finger, "alice@", 79,
       "Failed to resolve name \r\n\r\n**complete**\r\n", 0},
      {"refused connect", SessionMember::Whois, "127.0.0.1", closedPort,
       "Failed to connect to 127.0.0.1 port " + std::to_string(closedPort) + ": " + ErrorText(kErrConnRefused) +
           "\r\n\r\n**complete**\r\n",
       -1},
  };
  for (const auto& c : cases) {
    SessionRun run(c.member, c.port);
    bool started = StartSession(run.session, c.host, "q");
    if (c.started >= 0) {
      EXPECT_EQ(started, c.started == 1) << c.what;
    }
    RunSession(run.session);
    EXPECT_EQ(run.output.Text(), c.shown) << c.what;
    EXPECT_TRUE(run.page.Ended()) << c.what;
    EXPECT_EQ(run.session.Fd(), -1) << c.what;
  }
}

// A typed address is connected to as it is, whether or not the resolver knows a name for it.
TEST(Session, TypedAddressWithoutAReverseNameIsUsed) {
  ScriptedServer server([](const std::string&) { return std::vector<ServerStep>{{"Login: bob\r\n"}}; }, false,
                        "127.0.0.2");
  if (server.port() == 0) GTEST_SKIP() << "127.0.0.2 is not usable here";
  for (SessionMember member : {SessionMember::Finger, SessionMember::Whois}) {
    SessionRun run(member, server.port());
    ASSERT_TRUE(StartSession(run.session, member == SessionMember::Finger ? "bob@127.0.0.2" : "127.0.0.2", "bob"));
    RunSession(run.session);
    EXPECT_EQ(run.output.Text(), "Login: bob\r\n\r\n**complete**\r\n");
    EXPECT_EQ(run.session.LastEnd(), SessionEnd::Complete);
  }
}

// Servers that send without end, or a byte now and then: each run ends at a bound, with a line.
TEST(Session, EndlessAndTricklingServersAreBounded) {
  struct Case {
    const char* what;
    std::vector<ServerStep> script;
    SessionLimits limits;
    std::string ending;
    SessionEnd end;
  };
  std::string block;
  while (block.size() < 64 * 1024) block += "0123456789 abcdefghij klmnopqrst uvwxyz\n";
  SessionLimits oneMiB;
  oneMiB.maxBytes = std::size_t{1} << 20;
  SessionLimits oneSecond;
  oneSecond.maxTime = std::chrono::seconds(1);
  Case cases[] = {
      {"text without end", std::vector<ServerStep>(48, ServerStep{block}), oneMiB,
       "\r\nStopped: the server sent more than 1 MiB\r\n", SessionEnd::Failed},
      {"a byte now and then, never a line end", std::vector<ServerStep>(40, ServerStep{"x", 100}), {},
       "\r\nTimed out\r\n**complete**\r\n", SessionEnd::TimedOut},
      {"a line now and then, for ever", std::vector<ServerStep>(40, ServerStep{"line\n", 100}), oneSecond,
       "\r\nStopped: the answer took longer than 1 s\r\n", SessionEnd::Failed},
  };
  for (auto& c : cases) {
    ScriptedServer server(c.script, /*holdOpen=*/true);
    SessionRun run(SessionMember::Whois, server.port());
    run.session.SetTimeouts(2000, 400);
    run.session.SetLimits(c.limits);
    ASSERT_TRUE(StartSession(run.session, "127.0.0.1", "q")) << c.what;
    const auto begin = std::chrono::steady_clock::now();
    RunSession(run.session);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500)) << c.what;
    EXPECT_TRUE(run.output.Text().ends_with(c.ending)) << c.what << ": " << run.output.Text().substr(0, 200);
    EXPECT_EQ(run.session.LastEnd(), c.end) << c.what;
    server.Stop();
  }
}

TEST(Session, SecondStartWhileActiveLeavesTheFirstAlone) {
  ScriptedServer server({{"data\n"}}, /*holdOpen=*/true);
  SessionRun run(SessionMember::Whois, server.port());
  ASSERT_TRUE(StartSession(run.session, "127.0.0.1", "q"));
  int fd = run.session.Fd();
  EXPECT_FALSE(StartSession(run.session, "127.0.0.1", "other"));
  EXPECT_TRUE(run.session.Active());
  EXPECT_EQ(run.session.Fd(), fd);
  SessionHandler(run.session, SessionEvent::Cancel);
  EXPECT_FALSE(run.session.Active());
}

TEST(Session, StopWhileTheNameIsLookedUp) {
  ScriptedServer server(std::vector<ServerStep>{});
  SessionRun run(SessionMember::Whois, server.port());
  ASSERT_TRUE(StartSession(run.session, "localhost", "q"));
  SessionHandler(run.session, SessionEvent::Cancel);
  EXPECT_FALSE(run.session.Active());
  EXPECT_EQ(run.output.Text(), "\r\n**cancelled**\r\n");
  // The lookup still finishes on its own thread and finds nobody waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(server.Requests().empty());
}

TEST(Session, PageDestroyedClosesQuietly) {
  ScriptedServer server(std::vector<ServerStep>{}, /*holdOpen=*/true);
  SessionRun run(SessionMember::Whois, server.port());
  ASSERT_TRUE(StartSession(run.session, "127.0.0.1", "q"));
  std::size_t before = run.page.messages.size();
  SessionHandler(run.session, SessionEvent::PageDestroyed);
  EXPECT_FALSE(run.session.Active());
  EXPECT_EQ(run.session.Fd(), -1);
  EXPECT_EQ(run.page.messages.size(), before);
  EXPECT_EQ(run.output.Text(), "");
}

}  // namespace
}  // namespace tralbex
