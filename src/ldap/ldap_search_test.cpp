#include "ldap/ldap_search.h"

#include <gtest/gtest.h>

#include <chrono>

#include "ldap/ldap_test_server.h"
#include "net/errors.h"
#include "net/socket_wait.h"

namespace tralbex {
namespace {

using namespace testing_ldap;

TEST(LdapSearch, FieldToAttribute) {
  struct Case {
    const char* field;
    const char* attribute;
  } cases[] = {
      {"Full Name", "cn"},       {"Last Name", "sn"},  {"First Name", "givenName"}, {"Organization", "o"},
      {"Division", "ou"},        {"City", "l"},        {"e-mail", "mail"},          {"E-MAIL", "mail"},
      {"State", "State"},        {"Country", "Country"}, {"Mail", "Mail"},          {"uid", "uid"},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldToAttribute(c.field), c.attribute) << c.field;
}

TEST(LdapSearch, ResultTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, ""},
      {4, "Search Range Too Broad(0x04)."},
      {9, "Partial Results And Referral Received(0x09)."},
      {10, "Referral(0x0a)."},
      {12, "IDS_LDAPSTR_ERR12"},
      {32, "No Such Object(0x20)."},
      {52, "Unavailiable(0x34)."},
      {80, "Other(0x50)."},
      {81, "Unknown Error(0x51)."},
      {200, "Unknown Error(0xc8)."},
  };
  for (const auto& c : cases) EXPECT_EQ(LdapResultText(c.code), c.text) << c.code;
}

TEST(LdapSearch, ReferralHost) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"ldap://ref.test/ou=people,o=r??sub", "ref.test"},
      {"ldap://ref.test", "ref.test"},
      {"ldap://", ""},
      {"short", ""},
      {"ldap:///o=x", ""},
      {"ldap://ref.test:636/o=x", "ref.test:636"},
      {"ldap://ref.test:389/o=x", "ref.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReferralHost(c.url), c.host) << c.url;
  EXPECT_EQ(LdapResultLine(32, "no such base\n"), "No Such Object(0x20). no such base");
  EXPECT_EQ(LdapResultLine(4, ""), "Search Range Too Broad(0x04).");
  EXPECT_EQ(LdapResultLine(49, "bad\x01"), "Invalid Credentials(0x31). bad<1>");
}

// An entry object decoded from the wire form.
std::unique_ptr<CMsgBase> MakeEntry(const Attrs& attrs) { return DecodeMessage(Entry(2, "cn=x", attrs)); }

const CMsgSearchResponse& AsEntry(const std::unique_ptr<CMsgBase>& m) {
  return dynamic_cast<const CMsgSearchResponse&>(*m);
}

TEST(LdapReport, RowsAndColumns) {
  LdapReport report(false);
  ASSERT_EQ(report.Columns().size(), 7u);
  EXPECT_EQ(report.Columns()[0], "Common Name");
  EXPECT_EQ(report.Columns()[6], "Unit");

  std::vector<std::string> added;
  auto first = MakeEntry({{"cn", {"Ann Lee"}}, {"mail", {"ann@t.test", "lee@t.test"}}, {"givenName", {"Ann"}},
                          {"c", {"GB"}}, {"st", {"Kent"}}, {"l", {"Dover"}}, {"o", {"Org"}}, {"ou", {"Unit"}}});
  ASSERT_TRUE(report.AddEntry(AsEntry(first), &added));
  EXPECT_EQ(added, (std::vector<std::string>{"* givenName"}));
  EXPECT_EQ(report.Columns().back(), "* givenName");
  EXPECT_EQ(report.Rows()[0].cells,
            (std::vector<std::string>{"Ann Lee", "ann@t.test", "GB", "Kent", "Dover", "Org", "Unit", "Ann"}));

  // No cn: "unknown" stays; "CN" and "Mail" spelled otherwise get columns of their own; a later
  // givenName fills the same column.
  added.clear();
  auto second = MakeEntry({{"CN", {"Bob"}}, {"Mail", {"bob@t.test"}}, {"givenName", {"Bob"}}, {"sn", {}}});
  ASSERT_TRUE(report.AddEntry(AsEntry(second), &added));
  EXPECT_EQ(added, (std::vector<std::string>{"* CN", "* Mail", "* sn"}));
  EXPECT_EQ(report.Cell(1, 0), "unknown");
  EXPECT_EQ(report.Cell(1, 1), "");
  EXPECT_EQ(report.Cell(1, 7), "Bob");
  EXPECT_EQ(report.Cell(1, 8), "Bob");
  EXPECT_EQ(report.Cell(1, 9), "bob@t.test");
  EXPECT_EQ(report.Cell(1, 10), "") << "an attribute without values is empty";
  EXPECT_EQ(report.Cell(0, 9), "") << "earlier rows read empty in later columns";

  auto empty = MakeEntry({});
  EXPECT_FALSE(report.AddEntry(AsEntry(empty)));
  EXPECT_EQ(report.Rows().size(), 2u);

  report.Clear();
  EXPECT_TRUE(report.Rows().empty());
  EXPECT_EQ(report.Columns().size(), 7u);
}

TEST(LdapReport, NewestFirstForThePage) {
  LdapReport report(true);
  auto a = MakeEntry({{"cn", {"a"}}});
  auto b = MakeEntry({{"cn", {"b"}}});
  report.AddEntry(AsEntry(a));
  report.AddEntry(AsEntry(b));
  EXPECT_EQ(report.Cell(0, 0), "b");
  EXPECT_EQ(report.Cell(1, 0), "a");
}

TEST(LdapReport, SortToggleSequence) {
  struct Case {
    const char* what;
    std::vector<int> clicks;
    std::vector<bool> ascending;
  } cases[] = {
      {"three clicks on column 1", {1, 1, 1}, {true, true, false}},
      {"three clicks on column 0", {0, 0, 0}, {false, true, false}},
      {"another column always ascending", {0, 2, 3}, {false, true, true}},
  };
  for (const auto& c : cases) {
    LdapReport report(false);
    auto a = MakeEntry({{"cn", {"b"}}, {"mail", {"Y@t"}}});
    auto b = MakeEntry({{"cn", {"A"}}, {"mail", {"x@t"}}});
    auto d = MakeEntry({{"cn", {"c"}}, {"mail", {"z@t"}}});
    report.AddEntry(AsEntry(a));
    report.AddEntry(AsEntry(b));
    report.AddEntry(AsEntry(d));
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
      report.Sort(c.clicks[i]);
      EXPECT_EQ(report.LastSortAscending(), c.ascending[i]) << c.what << " click " << i;
    }
  }
  LdapReport report(false);
  auto a = MakeEntry({{"cn", {"b"}}, {"mail", {"Y@t"}}});
  auto b = MakeEntry({{"cn", {"A"}}, {"mail", {"x@t"}}});
  report.AddEntry(AsEntry(a));
  report.AddEntry(AsEntry(b));
  report.Sort(1);  // ascending on E-Mail ignoring case: x@t before Y@t
  EXPECT_EQ(report.Cell(0, 1), "x@t");
  report.Sort(9);  // beyond the fixed columns: the order stays
  EXPECT_EQ(report.Cell(0, 1), "x@t");
}

// Runs the worker against a scripted server and keeps what the page would see.
struct WorkerRun {
  StringStatus status;
  RunState state{Idle};
  bool resultShown = false;
  std::vector<unsigned> results;
  LDAPConnection* live = nullptr;
  bool sawConnection = false;
  int entriesAtEnd = 0;
  std::function<void(unsigned, uintptr_t, intptr_t)> onNotice;
  CallbackPage page{[this](unsigned m, uintptr_t w, intptr_t l) {
    if (m == WM_LDAP_RESULT && w != 0) {
      results.push_back(static_cast<unsigned>(w));
      const auto* diagnostic = reinterpret_cast<const std::string*>(l);
      status.SetText(LdapResultLine(static_cast<int>(w), diagnostic ? *diagnostic : std::string()));
      resultShown = true;
    }
    if (m == WM_TOOL_NOTIFY1 && live) entriesAtEnd = live->EntryCount();
    if (onNotice) onNotice(m, w, l);
    return intptr_t{0};
  }};

  LdapOutcome Run(const std::string& server, unsigned short port, unsigned timeoutMs = kLdapTimeoutMs) {
    LdapJob job{server, "x", "cn", "contains", port, timeoutMs};
    LdapWorkerEnv env;
    env.page = &page;
    env.status = &status;
    env.state = &state;
    env.searchRoot = [] { return std::string("o=t"); };
    env.connection = [this](LDAPConnection* c) {
      live = c;
      if (c) sawConnection = true;
    };
    env.resultShown = [this] { return resultShown; };
    return RunLdapWorker(job, env);
  }
};

TEST(LdapWorker, Outcomes) {
  const Bytes twoEntries = Cat({Entry(2, "cn=A", {{"cn", {"A"}}}), Entry(2, "cn=B", {{"cn", {"B"}}})});
  struct Case {
    const char* what;
    Bytes bindReply;
    Bytes searchReply;
    LdapOutcome outcome;
    const char* status;
    int entries;
  } cases[] = {
      {"completed", BindOk(), Cat({twoEntries, Done()}), LdapOutcome::kCompleted, "completed", 2},
      {"size limit keeps the rows and shows its text", BindOk(), Cat({twoEntries, Done(2, 4)}),
       LdapOutcome::kCompleted, "Search Range Too Broad(0x04).", 2},
      {"search refused with a code", BindOk(), Done(2, 32), LdapOutcome::kFailed, "No Such Object(0x20).", 0},
      {"bind refused with a code", Result(1, 1, 49), {}, LdapOutcome::kFailed, "Invalid Credentials(0x31).", 0},
      {"stream cut after the rows", BindOk(), twoEntries, LdapOutcome::kFailed,
       "Search failed: connection closed by 127.0.0.1 (10053)", 2},
      {"garbage reply", BindOk(), Cat({twoEntries, {0x30, 0x80, 0x00, 0x00}}), LdapOutcome::kFailed,
       "Search failed: malformed reply: indefinite length", 2},
      {"result with the server's message", BindOk(), Done(2, 32, "no such base: o=t"), LdapOutcome::kFailed,
       "No Such Object(0x20). no such base: o=t", 0},
      {"referral result", BindOk(), Message(2, Cons(0x65, Cat({{0x0A, 0x01, 0x0A}, Str(""), Str(""),
                                                                Cons(0xA3, Str("ldap://r.test:1636/o=t"))}))),
       LdapOutcome::kCompleted, "Referral(0x0a).", 0},
  };
  for (const auto& tc : cases) {
    ScriptedServer server([&](int fd) {
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, tc.bindReply);
      if (tc.searchReply.empty()) return;
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, tc.searchReply);
      ::shutdown(fd, SHUT_WR);
      ScriptedServer::ReadMessage(fd, 2000);  // the unbind
    });
    WorkerRun run;
    EXPECT_EQ(run.Run("127.0.0.1", server.Port()), tc.outcome) << tc.what;
    EXPECT_EQ(run.status.Text(), tc.status) << tc.what;
    EXPECT_EQ(run.entriesAtEnd, tc.entries) << tc.what;
    EXPECT_EQ(run.state.load(), Idle) << tc.what;
    EXPECT_TRUE(run.sawConnection) << tc.what;
    EXPECT_EQ(run.live, nullptr) << tc.what << ": the connection is withdrawn on the way out";
  }
}

TEST(LdapWorker, ConnectRefused) {
  // A port nobody listens on: bind a socket, learn its port, close it.
  unsigned short port = 0;
  {
    ScriptedServer probe([](int) {});
    port = probe.Port();
    Socket s(ConnectWithTimeout(probe.Address(), 2000));
  }
  WorkerRun refused;
  EXPECT_EQ(refused.Run("127.0.0.1", port), LdapOutcome::kFailed);
  EXPECT_EQ(refused.status.Text(), "Connect failed (10061)");
  EXPECT_EQ(refused.live, nullptr);
  EXPECT_EQ(refused.state.load(), Idle);
}

TEST(LdapWorker, SilentServerTimesOut) {
  ScriptedServer server([](int fd) {
    ScriptedServer::ReadMessage(fd);
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 2000);  // never answers the bind
  });
  WorkerRun run;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run.Run("127.0.0.1", server.Port(), 300), LdapOutcome::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(run.status.Text(), "Bind failed: no answer from 127.0.0.1 within 0.3 s (10004)");
}

TEST(LdapWorker, ServerWithAPortFromAReferralIsUsable) {
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Cat({Entry(2, "cn=A", {{"cn", {"A"}}}), Done()}));
    ScriptedServer::ReadMessage(fd, 2000);
  });
  const std::string entry = ReferralHost("ldap://127.0.0.1:" + std::to_string(server.Port()) + "/o=t");
  WorkerRun run;
  EXPECT_EQ(run.Run(entry, kLdapPort), LdapOutcome::kCompleted) << entry;
  EXPECT_EQ(run.status.Text(), "completed");
  EXPECT_EQ(run.entriesAtEnd, 1);

  WorkerRun bad;
  EXPECT_EQ(bad.Run("127.0.0.1:99999", kLdapPort), LdapOutcome::kFailed);
}

TEST(LdapWorker, StopBeforeTheWorkerRunsIsKept) {
  WorkerRun run;
  run.state.store(StopRequested);
  EXPECT_EQ(run.Run("127.0.0.1", 9), LdapOutcome::kCancelled);
  EXPECT_EQ(run.status.Text(), "**cancelled**");
}

TEST(LdapWorker, StopDuringLongResultShowsCancelled) {
  ScriptedServer server([](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    for (int i = 0; i < 5; ++i) ScriptedServer::Write(fd, Entry(2, "cn=E", {{"cn", {"E"}}}));
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 3000);  // the unbind arrives once the client stopped
  });
  WorkerRun run;
  run.onNotice = [&](unsigned m, uintptr_t w, intptr_t) {
    if (m == WM_TOOL_NOTIFY1 && w == 5) run.state.store(StopRequested);
  };
  EXPECT_EQ(run.Run("127.0.0.1", server.Port()), LdapOutcome::kCancelled);
  EXPECT_EQ(run.status.Text(), "**cancelled**");
  EXPECT_EQ(run.entriesAtEnd, 5);
}

}  // namespace
}  // namespace tralbex
