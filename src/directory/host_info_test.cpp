#include "directory/host_info.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "directory/test_server.h"
#include "net/texts.h"
#include "net/output.h"

namespace tralbex {
namespace {

using testing::ScriptedServer;
using testing::ServerStep;

std::string Line(const std::string& request) {
  std::string q = request;
  while (!q.empty() && (q.back() == '\n' || q.back() == '\r')) q.pop_back();
  return q;
}

// Two registry servers on the same port of two loopback addresses: "ip" (127.0.0.1) and "domain"
// (127.0.0.2). Each answers from its own table and "No match" otherwise.
struct Registries {
  using Table = std::vector<std::pair<std::string, std::string>>;
  Registries(Table ipAnswers, Table domainAnswers)
      : ip(Responder(std::move(ipAnswers))),
        domain(Responder(std::move(domainAnswers)), false, "127.0.0.2", ip.port()) {}
  static ScriptedServer::Responder Responder(Table table) {
    return [table](const std::string& request) {
      for (const auto& [query, answer] : table)
        if (Line(request) == query) return std::vector<ServerStep>{{answer}};
      return std::vector<ServerStep>{{"No match for \"" + Line(request) + "\".\n"}};
    };
  }
  InfoRequest Request(StringOutput& out) {
    InfoRequest r;
    r.whoisServer = "127.0.0.1";
    r.domainWhoisServer = "127.0.0.2";
    r.whoisPort = ip.port();
    r.output = &out;
    return r;
  }
  ScriptedServer ip;
  ScriptedServer domain;
};

std::vector<std::string> Lines(const std::vector<std::string>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(Line(r));
  return out;
}

TEST(HostWhoisStep, NamedQueryFallsBackLabelByLabelThenToTheNetwork) {
  Registries servers({}, {});
  StringOutput out;
  InfoRequest r = servers.Request(out);
  r.host = "www.example.test";
  r.officialName = "host.example.test";
  inet_pton(AF_INET, "10.77.0.2", &r.address);
  HostWhoisStep(r);
  EXPECT_EQ(Lines(servers.ip.Requests()), (std::vector<std::string>{"host.example.test"}));
  EXPECT_EQ(Lines(servers.domain.Requests()),
            (std::vector<std::string>{"example.test", "test", "NET 10.77.0.2", "NET 10.77.0", "NET 10.77", "NET 10"}));
  EXPECT_EQ(out.Text(), "");  // "No match" answers are not shown
}

TEST(HostWhoisStep, StopsAtTheFirstAnswer) {
  Registries servers({}, {{"example.test", "Domain Name: EXAMPLE.TEST\nRecord created on 15-Jan-1995.\n"}});
  StringOutput out;
  InfoRequest r = servers.Request(out);
  r.officialName = "host.example.test";
  std::string notified;
  CallbackPage page([&](unsigned m, uintptr_t w, intptr_t) -> intptr_t {
    if (m == WM_TOOL_NOTIFY4) notified = reinterpret_cast<const char*>(w);
    return 0;
  });
  r.page = &page;
  HostWhoisStep(r);
  EXPECT_EQ(Lines(servers.domain.Requests()), (std::vector<std::string>{"example.test"}));
  EXPECT_EQ(out.Text(), "Domain Name: EXAMPLE.TEST\r\nRecord created on 15-Jan-1995.\r\n");
  EXPECT_EQ(notified, "Domain Name: EXAMPLE.TEST\nRecord created on 15-Jan-1995.\n");
}

TEST(HostWhoisStep, UnnamedQueriesAndServerNotices) {
  struct Case {
    const char* what;
    const char* host;
    Registries::Table ipAnswers;
    std::vector<std::string> asked;
    std::string shown;
  } cases[] = {
      {"an address is cut part by part", "10.1.2.3", {}, {"10.1.2.3", "10.1.2", "10.1", "10"}, ""},
      {"help text counts as no match", "a.b", {{"a.b", "<WHOIS help>\nusage\n"}}, {"a.b", "a"}, ""},
      {"the registry notice is dropped",
       "net.test",
       {{"net.test", "Netname: X\nThe InterNIC Registration Services notice\nmore\n"}},
       {"net.test"},
       "Netname: X\r\n"},
  };
  for (auto& c : cases) {
    Registries servers(c.ipAnswers, {});
    StringOutput out;
    InfoRequest r = servers.Request(out);
    r.host = c.host;
    HostWhoisStep(r);
    EXPECT_EQ(Lines(servers.ip.Requests()), c.asked) << c.what;
    EXPECT_TRUE(servers.domain.Requests().empty()) << c.what;
    EXPECT_EQ(out.Text(), c.shown) << c.what;
  }
}

TEST(HostWhoisStep, ServerFailures) {
  StringOutput out;
  InfoRequest r;
  r.host = "x.test";
  r.whoisServer = "";
  r.output = &out;
  bool notified = false;
  HostInfoForm form;
  CallbackPage page([&](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
    notified = notified || m == WM_TOOL_NOTIFY4;
    form.Handle(m, w, l, {});
    return 0;
  });
  r.page = &page;
  HostWhoisStep(r);
  EXPECT_EQ(out.Text(), "Failed to resolve name \r\n");
  EXPECT_EQ(form.status(), "ERROR: the whois step failed: cannot resolve the whois server ");
  EXPECT_TRUE(form.error());
  uint16_t closedPort = 0;
  {
    ScriptedServer probe(std::vector<ServerStep>{});
    closedPort = probe.port();
  }
  ClearOutput(&out);
  r.whoisServer = "127.0.0.1";
  r.whoisPort = closedPort;
  HostWhoisStep(r);
  EXPECT_EQ(out.Text(), "Failed to connect\r\n");
  EXPECT_EQ(form.status(), "ERROR: the whois step failed: no connection to 127.0.0.1: " + ErrorText(kErrConnRefused));
  EXPECT_FALSE(notified);
  // A finished run keeps the failure in the status line instead of "Finished.".
  form.Handle(WM_TOOL_NOTIFY0, kInfoRunEnded, static_cast<intptr_t>(kInfoRunEnded), {});
  EXPECT_NE(form.status(), "Finished.");
}

// Whois servers that send without end, or a byte now and then without a line end.
TEST(HostWhoisStep, EndlessAndTricklingAnswersAreBounded) {
  struct Case {
    const char* what;
    std::vector<ServerStep> script;
    WhoisLimits limits;
    const char* reason;
  };
  std::string block;
  while (block.size() < 64 * 1024) block += "netname: X descr: abcdefghij klmnopqrst uvwxyz\n";
  WhoisLimits oneMiB;
  oneMiB.maxBytes = std::size_t{1} << 20;
  WhoisLimits oneSecond;
  oneSecond.maxTime = std::chrono::seconds(1);
  Case cases[] = {
      {"text without end", std::vector<ServerStep>(48, ServerStep{block}), oneMiB,
       "the server sent more than 1 MiB"},
      {"a byte now and then", std::vector<ServerStep>(40, ServerStep{"x", 100}), {},
       "no line from the server within 1 s"},
      {"a line now and then, for ever", std::vector<ServerStep>(40, ServerStep{"line\n", 100}), oneSecond,
       "the answer took longer than 1 s"},
  };
  for (auto& c : cases) {
    ScriptedServer server(c.script, /*holdOpen=*/true);
    StringOutput out;
    InfoRequest r;
    r.host = "x.test";
    r.whoisServer = "127.0.0.1";
    r.whoisPort = server.port();
    r.output = &out;
    r.limits = c.limits;
    r.readTimeoutMs = 500;
    HostInfoForm form;
    CallbackPage page([&](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
      form.Handle(m, w, l, [&out] { return out.Text(); });
      return 0;
    });
    r.page = &page;
    const auto begin = std::chrono::steady_clock::now();
    HostWhoisStep(r);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500)) << c.what;
    EXPECT_TRUE(out.Text().ends_with(std::string("\r\n") + c.reason + "\r\n")) << c.what;
    EXPECT_EQ(form.status(), std::string("ERROR: the whois step failed: ") + c.reason) << c.what;
    server.Stop();
  }
}

// The page side of a run: the notifications in order, with their texts.
struct RecordedRun {
  std::vector<std::string> events;
  HostInfoForm form;
  StringOutput out;
  RunState state{Idle};
  CallbackPage page{[this](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
    std::string e = std::to_string(m - WM_TOOL_NOTIFY0);
    if (m == WM_TOOL_NOTIFY0) e += ":" + std::to_string(l);
    if (m >= WM_TOOL_NOTIFY1 && m <= WM_TOOL_NOTIFY4) e += ":" + std::string(reinterpret_cast<const char*>(w));
    if (m == WM_TOOL_NOTIFY5) e += ":" + std::to_string(w);
    events.push_back(e);
    form.Handle(m, w, l, [this] { return out.Text(); });
    return 0;
  }};

  // A request of `servers` for `host` that reports to this run.
  InfoRequest Request(Registries& servers, std::string host) {
    InfoRequest r = servers.Request(out);
    r.host = std::move(host);
    r.runState = &state;
    r.page = &page;
    return r;
  }
};

// An echo that counts its calls and ends each with `result`.
std::function<int(ProbeContext&)> CountingEcho(int& echoes, int result) {
  return [&echoes, result](ProbeContext&) {
    ++echoes;
    return result;
  };
}

TEST(HostInfoWorker, AddressRunWithAllThreeSteps) {
  Registries servers({{"localhost", "Netname: LOOPBACK\nCoordinator:\n  Loop, Back\n  +1 555 0000\n"}}, {});
  RecordedRun run;
  InfoRequest r = run.Request(servers, "127.0.0.1");
  int echoes = 0;
  r.echo = [&](ProbeContext& c) {
    ++echoes;
    EXPECT_EQ(c.timeout, kInfoEchoTimeoutMs);
    EXPECT_EQ(c.dataSize, kInfoEchoDataSize);
    *c.elapsed = 7;
    return 0;
  };
  HostInfoWorker(r);
  EXPECT_EQ(echoes, 1);
  EXPECT_EQ(run.state.load(), Idle);
  std::string text = run.out.Text();
  EXPECT_NE(text.find("Official name: localhost\r\nIP address: 127.0.0.1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("host is reachable at 127.0.0.1 with 7 millisecond round trip time\r\n"), std::string::npos);
  EXPECT_NE(text.find("Netname: LOOPBACK\r\n"), std::string::npos);
  ASSERT_GE(run.events.size(), 8u);
  EXPECT_EQ(run.events[0], "0:0");
  EXPECT_EQ(run.events[1], "0:1");
  EXPECT_EQ(run.events[2], "1:localhost");
  EXPECT_EQ(run.events[3], "2:127.0.0.1");
  EXPECT_EQ(run.events.back(), "0:" + std::to_string(static_cast<intptr_t>(kInfoRunEnded)));
  EXPECT_EQ(run.form.officialName(), "localhost");
  EXPECT_EQ(run.form.addresses(), (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_EQ(run.form.whois().domainName, "LOOPBACK");
  EXPECT_EQ(run.form.whois().contact, "Coordinator:\r\nLoop, Back\r\n+1 555 0000\r\n\r\n");
  EXPECT_EQ(run.form.status(), "Finished.");
}

TEST(HostInfoWorker, FailedEchoTriesTwiceAndReportsTheCode) {
  Registries servers({}, {});
  RecordedRun run;
  InfoRequest r = run.Request(servers, "127.0.0.1");
  int echoes = 0;
  r.echo = CountingEcho(echoes, 11010);
  HostInfoWorker(r);
  EXPECT_EQ(echoes, 2);
  EXPECT_NE(run.out.Text().find("ping 127.0.0.1          packet 2            failed, retcode = 11010 (Timed Out)\r\n"),
            std::string::npos)
      << run.out.Text();
}

// The broadcast address, typed or given by a name, is refused as Ping refuses it: no echo is sent, the
// output and the status line say why, and no whois query is made about it.
TEST(HostInfoWorker, BroadcastAddressIsRefusedWithoutAnEcho) {
  Registries servers({}, {});
  RecordedRun run;
  InfoRequest r = run.Request(servers, "255.255.255.255");
  int echoes = 0;
  r.echo = CountingEcho(echoes, -1);
  HostInfoWorker(r);
  EXPECT_EQ(echoes, 0);
  EXPECT_TRUE(servers.ip.Requests().empty());
  EXPECT_NE(run.out.Text().find("Invalid Address 255.255.255.255\r\n"), std::string::npos) << run.out.Text();
  EXPECT_EQ(run.out.Text().find("retcode"), std::string::npos) << run.out.Text();
  EXPECT_TRUE(run.form.ended());
  EXPECT_NE(run.form.status().find("Invalid Address 255.255.255.255"), std::string::npos) << run.form.status();
}

// The echo follows what the system allows, as Ping does; with no ICMP transport at all the reachability
// step says what to change instead of failing each echo with a bare -1.
TEST(HostInfoWorker, EchoTransportFollowsWhatTheSystemAllows) {
  struct Case {
    const char* what;
    int rawSock;
    IcmpAccess access;
    int raw;
    bool refused;
  } cases[] = {
      {"datagram chosen and allowed", 0, {true, false}, 0, false},
      {"datagram refused, raw held", 0, {false, true}, 1, false},
      {"raw chosen but refused", 1, {true, false}, 0, false},
      {"neither", 0, {false, false}, 0, true},
  };
  for (const auto& c : cases) {
    InfoRequest r;
    ChooseInfoEcho(r, c.rawSock, c.access, "choose raw sockets");
    EXPECT_EQ(r.raw, c.raw) << c.what;
    EXPECT_EQ(!r.echoRefused.empty(), c.refused) << c.what;
  }

  Registries servers({}, {});
  RecordedRun run;
  InfoRequest r = run.Request(servers, "127.0.0.1");
  int echoes = 0;
  r.echo = CountingEcho(echoes, -1);
  ChooseInfoEcho(r, 0, IcmpAccess{false, false}, "choose raw sockets");
  HostInfoWorker(r);
  EXPECT_EQ(echoes, 0);
  const std::string text = run.out.Text();
  EXPECT_EQ(text.find("retcode"), std::string::npos) << text;
  for (const char* part : {"net.ipv4.ping_group_range", "setcap cap_net_raw+ep", "root", "choose raw sockets"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_FALSE(servers.ip.Requests().empty()) << "the whois step still runs";
}

TEST(HostInfoWorker, StopDuringReachabilitySkipsWhois) {
  Registries servers({}, {});
  RecordedRun run;
  InfoRequest r = run.Request(servers, "127.0.0.1");
  r.echo = [&](ProbeContext& c) {
    c.stop->store(StopRequested);
    return 11010;
  };
  HostInfoWorker(r);
  EXPECT_TRUE(servers.ip.Requests().empty());
  EXPECT_EQ(run.state.load(), Idle);
  EXPECT_TRUE(run.form.ended());
  EXPECT_EQ(run.form.status(), "Finished.");
}

TEST(HostInfoForm, StatusTexts) {
  HostInfoForm form;
  auto none = [] { return std::string(); };
  struct Step {
    unsigned message;
    uintptr_t w;
    intptr_t l;
    const char* status;
  } steps[] = {
      {WM_TOOL_NOTIFY0, 0, 0, "Searching..."},
      {WM_TOOL_NOTIFY0, 0, 1, "Looking Up..."},
      {WM_TOOL_NOTIFY0, 0, 2, "Contacting..."},
      {WM_TOOL_NOTIFY0, 0, 3, "Looking Up Domain Record..."},
      {WM_TOOL_NOTIFY0, 0, 4, "Alternate info returned. See list view."},
      {WM_TOOL_NOTIFY5, 1001, 0, "ERROR: Failed to resolve host address."},
      {WM_TOOL_NOTIFY0, 0, 3, "ERROR: Failed to resolve host address."},  // the error stays
      {WM_TOOL_NOTIFY5, 1000, 0, "ERROR: Failed to resolve host name."},
      {WM_TOOL_NOTIFY0, kInfoRunEnded, static_cast<intptr_t>(kInfoRunEnded), "ERROR: Failed to resolve host name."},
  };
  for (const auto& s : steps) {
    form.Handle(s.message, s.w, s.l, none);
    EXPECT_EQ(form.status(), s.status) << s.message << " " << s.l;
  }
  EXPECT_TRUE(form.ended());
  form.Clear();
  EXPECT_FALSE(form.error());
  EXPECT_EQ(form.status(), "");
}

// A CR or LF typed into the host field must not start a line of its own in the output.
TEST(InfoStartLine, LineBreaksInTheHostAreShownEscaped) {
  const std::string line = InfoStartLine("a.test\r\nFinished.");
  EXPECT_NE(line.find("a.test<13><10>Finished."), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

}  // namespace
}  // namespace tralbex
