#include "ldap/ldap_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ldap/ldap_test_server.h"
#include "net/socket_wait.h"

namespace tralbex {
namespace {

using namespace testing_ldap;

struct Notice {
  unsigned message;
  uintptr_t wParam;
  intptr_t lParam;
};

// A connection to a scripted server, with every notification recorded.
struct Client {
  std::vector<Notice> notices;
  CallbackPage page{[this](unsigned m, uintptr_t w, intptr_t l) {
    notices.push_back({m, w, l});
    if (onNotice) onNotice(m, w, l);
    return intptr_t{0};
  }};
  std::function<void(unsigned, uintptr_t, intptr_t)> onNotice;
  LDAPConnection connection{&page};
  Socket socket;

  explicit Client(const ScriptedServer& server) {
    socket = Socket(ConnectWithTimeout(server.Address(), 5000));
    connection.SetSocket(socket.get());
  }
  std::vector<Notice> Of(unsigned message) const {
    std::vector<Notice> out;
    for (const auto& n : notices)
      if (n.message == message) out.push_back(n);
    return out;
  }
};

TEST(LdapConnection, BindSearchUnbind) {
  Bytes bindSeen, searchSeen, unbindSeen;
  ScriptedServer server([&](int fd) {
    bindSeen = ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    searchSeen = ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Cat({Entry(2, "cn=A,o=t", {{"cn", {"A"}}, {"mail", {"a@t.test", "a2@t.test"}}}),
                                   Reference(2, "ldap://ref.test/o=r"),
                                   Entry(2, "cn=B,o=t", {{"cn", {"B"}}}), Done()}));
    unbindSeen = ScriptedServer::ReadMessage(fd);
  });
  Client c(server);
  ASSERT_TRUE(c.connection.Bind("", ""));
  EXPECT_TRUE(c.connection.Bound());
  ASSERT_TRUE(c.connection.Search("A", "cn", "contains", "o=t"));
  ASSERT_EQ(c.connection.EntryCount(), 2);
  EXPECT_EQ(c.connection.Entry(0)->Attributes()[1].Values().size(), 2u);
  ASSERT_EQ(c.connection.ReferenceCount(), 1);
  EXPECT_EQ(LDAPConnection::ReferenceUrls(c.connection.Reference(0)),
            (std::vector<std::string>{"ldap://ref.test/o=r"}));
  c.connection.Unbind();
  EXPECT_FALSE(c.connection.Bound());
  c.socket.Close();
  server.Join();

  // Message IDs 1, 2, 3 in the order bind, search, unbind.
  ASSERT_GT(bindSeen.size(), 8u);
  EXPECT_EQ(bindSeen[8], 1);
  ASSERT_GT(searchSeen.size(), 8u);
  EXPECT_EQ(searchSeen[8], 2);
  EXPECT_EQ(searchSeen[9], 0x63);
  ASSERT_GT(unbindSeen.size(), 9u);
  EXPECT_EQ(unbindSeen[8], 3);
  EXPECT_EQ(unbindSeen[9], 0x42);

  // One WM_TOOL_NOTIFY1 per processed message, with the entry count and (result << 16) | operation.
  const auto processed = c.Of(WM_TOOL_NOTIFY1);
  ASSERT_EQ(processed.size(), 5u);
  EXPECT_EQ(processed[0].lParam, (1 << 16) | 1);
  EXPECT_EQ(processed[1].wParam, 1u);
  EXPECT_EQ(processed[1].lParam, (1 << 16) | 4);
  EXPECT_EQ(processed[2].lParam, (1 << 16) | 19);
  EXPECT_EQ(processed[3].wParam, 2u);
  EXPECT_EQ(processed[4].lParam, (1 << 16) | 5);
  const auto finished = c.Of(WM_TOOL_NOTIFY0);
  ASSERT_EQ(finished.size(), 3u);
  EXPECT_EQ(finished[0].lParam, (1 << 16) | 1);
  EXPECT_EQ(finished[1].lParam, (1 << 16) | 2);
  EXPECT_EQ(finished[2].lParam, 3);
}

TEST(LdapConnection, ResultCodesShownAndJudged) {
  struct Case {
    const char* what;
    Bytes reply;  // after a successful bind, the search's answer
    bool searchOk;
    int shownCode;  // 0: no WM_LDAP_RESULT
    int entries;
  } cases[] = {
      {"size limit after entries keeps them and succeeds",
       Cat({Entry(2, "cn=A", {{"cn", {"A"}}}), Done(2, 4, "size limit")}), true, 4, 1},
      {"no such object fails with its code", Done(2, 32), false, 32, 0},
      {"partial results with referral text kept as a reference", Done(2, 9, "Referral:\nldap://r.test/o=x"), true, 9, 0},
      {"success shows nothing", Done(2, 0), true, 0, 0},
  };
  for (const auto& tc : cases) {
    ScriptedServer server([&](int fd) {
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, BindOk());
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, tc.reply);
    });
    Client c(server);
    ASSERT_TRUE(c.connection.Bind("", "")) << tc.what;
    EXPECT_EQ(c.connection.Search("x", "cn", "is", ""), tc.searchOk) << tc.what;
    EXPECT_EQ(c.connection.EntryCount(), tc.entries) << tc.what;
    const auto shown = c.Of(WM_LDAP_RESULT);
    if (tc.shownCode == 0) {
      EXPECT_TRUE(shown.empty()) << tc.what;
    } else {
      ASSERT_EQ(shown.size(), 1u) << tc.what;
      EXPECT_EQ(shown[0].wParam, static_cast<uintptr_t>(tc.shownCode)) << tc.what;
    }
  }
}

TEST(LdapConnection, RefusedBindIsFalseWithItsCode) {
  ScriptedServer server([](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Result(1, 1, 49, "bad"));
  });
  Client c(server);
  EXPECT_FALSE(c.connection.Bind("", ""));
  const auto shown = c.Of(WM_LDAP_RESULT);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].wParam, 49u);
  EXPECT_EQ(c.Of(WM_TOOL_NOTIFY0).at(0).lParam, 1);
}

TEST(LdapConnection, BrokenStreamsEndTheLoopKeepingEntries) {
  const Bytes entryA = Entry(2, "cn=A", {{"cn", {"A"}}});
  Bytes cut = Entry(2, "cn=B", {{"cn", {"B"}}});
  cut.resize(cut.size() / 2);
  struct Case {
    const char* what;
    Bytes stream;
    LdapFailure failure;
    const char* detail;
  } cases[] = {
      {"stream stops mid-message", Cat({entryA, cut}), LdapFailure::kClosed, ""},
      {"next message does not start with 0x30", Cat({entryA, {0x31, 0x00}}), LdapFailure::kMalformed,
       "not an LDAP message"},
      {"indefinite length", Cat({entryA, {0x30, 0x80, 0x00, 0x00}}), LdapFailure::kMalformed, "indefinite length"},
      {"indefinite length inside", Cat({entryA, {0x30, 0x07, 0x02, 0x01, 0x02, 0x64, 0x80, 0x00, 0x00}}),
       LdapFailure::kMalformed, "indefinite length"},
      {"length field wider than 32 bits", Cat({entryA, {0x30, 0x85, 0, 0, 0, 0, 1}}), LdapFailure::kMalformed,
       "bad length field"},
      {"length near 2^31", Cat({entryA, {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xF0}}), LdapFailure::kTooLarge,
       "message of 2147483632 bytes"},
      {"message that does not decode", Cat({entryA, {0x30, 0x05, 0x02, 0x01, 0x02, 0x64, 0x09}}),
       LdapFailure::kMalformed, "element longer than the data"},
      {"entry of the wrong shape", Cat({entryA, Message(2, Cons(0x64, Cat({Str("dn"), Cons(0x30, Str("x"))})))}),
       LdapFailure::kMalformed, "unexpected element"},
  };
  for (const auto& tc : cases) {
    ScriptedServer server([&](int fd) {
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, BindOk());
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, tc.stream);
      ::shutdown(fd, SHUT_WR);
    });
    Client c(server);
    ASSERT_TRUE(c.connection.Bind("", "")) << tc.what;
    EXPECT_FALSE(c.connection.Search("x", "cn", "is", "")) << tc.what;
    EXPECT_EQ(c.connection.EntryCount(), 1) << tc.what;
    EXPECT_EQ(c.connection.Failure(), tc.failure) << tc.what;
    EXPECT_EQ(c.connection.FailureDetail(), tc.detail) << tc.what;
  }
}

TEST(LdapConnection, ReferencesWithSeveralUrlsAndReferralResults) {
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Cat({Entry(2, "cn=A", {{"cn", {"A"}}}),
                                   Message(2, Cons(0x73, Cat({Str("ldap://a.test/"), Str("ldap://b.test:1389/")}))),
                                   Message(2, Cons(0x65, Cat({{0x0A, 0x01, 0x0A}, Str(""), Str("see there"),
                                                              Cons(0xA3, Str("ldap://c.test/o=x"))})))}));
  });
  std::string diagnostic;
  Client c(server);
  c.onNotice = [&](unsigned m, uintptr_t, intptr_t l) {
    if (m == WM_LDAP_RESULT && l) diagnostic = *reinterpret_cast<const std::string*>(l);
  };
  ASSERT_TRUE(c.connection.Bind("", ""));
  EXPECT_TRUE(c.connection.Search("x", "cn", "is", "")) << "a referral is an answer";
  EXPECT_EQ(c.connection.EntryCount(), 1);
  ASSERT_EQ(c.connection.ReferenceCount(), 2);
  EXPECT_EQ(LDAPConnection::ReferenceUrls(c.connection.Reference(0)),
            (std::vector<std::string>{"ldap://a.test/", "ldap://b.test:1389/"}));
  EXPECT_EQ(LDAPConnection::ReferenceUrls(c.connection.Reference(1)), (std::vector<std::string>{"ldap://c.test/o=x"}));
  const auto shown = c.Of(WM_LDAP_RESULT);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].wParam, 10u);
  EXPECT_EQ(diagnostic, "see there");
}

// A server of the old protocol only: it answers a version 3 bind with protocolError and accepts
// version 2 on the same connection.
TEST(LdapConnection, Version3BindFallsBackToVersion2OnProtocolError) {
  std::vector<Bytes> binds;
  Bytes search;
  ScriptedServer server([&](int fd) {
    binds.push_back(ScriptedServer::ReadMessage(fd));
    ScriptedServer::Write(fd, Result(1, 1, 2, "version 3 not supported"));
    binds.push_back(ScriptedServer::ReadMessage(fd));
    ScriptedServer::Write(fd, BindOk(2));
    search = ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Cat({Entry(3, "cn=A", {{"cn", {"A"}}}), Done(3)}));
  });
  Client c(server);
  ASSERT_TRUE(c.connection.Bind("", ""));
  EXPECT_EQ(c.connection.BindVersion(), 2);
  EXPECT_TRUE(c.Of(WM_LDAP_RESULT).empty()) << "the refused version 3 bind is not shown";
  ASSERT_TRUE(c.connection.Search("A", "cn", "is", ""));
  EXPECT_EQ(c.connection.EntryCount(), 1);
  server.Join();
  ASSERT_EQ(binds.size(), 2u);
  // ... 30 84 L L L L 02 01 ID 60 84 L L L L 02 01 VERSION
  ASSERT_GT(binds[0].size(), 17u);
  EXPECT_EQ(binds[0][8], 1);
  EXPECT_EQ(binds[0][17], 3);
  ASSERT_GT(binds[1].size(), 17u);
  EXPECT_EQ(binds[1][8], 2);
  EXPECT_EQ(binds[1][17], 2);
  ASSERT_GT(search.size(), 8u);
  EXPECT_EQ(search[8], 3);

  // A server that refuses version 2 as well: its code and message are shown once, for the last bind.
  ScriptedServer neither([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Result(1, 1, 2, "no"));
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Result(2, 1, 2, "historical protocol version requested, use LDAPv3 instead"));
  });
  std::string diagnostic;
  Client d(neither);
  d.onNotice = [&](unsigned m, uintptr_t, intptr_t l) {
    if (m == WM_LDAP_RESULT && l) diagnostic = *reinterpret_cast<const std::string*>(l);
  };
  EXPECT_FALSE(d.connection.Bind("", ""));
  ASSERT_EQ(d.Of(WM_LDAP_RESULT).size(), 1u);
  EXPECT_EQ(diagnostic, "historical protocol version requested, use LDAPv3 instead");
}

TEST(LdapConnection, EndlessEntriesStopAtTheSizeLimitWithAnAbandon) {
  Bytes abandon;
  int sent = 0;
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    // Entries until the client stops reading and says so.
    const Bytes entry = Entry(2, "cn=E", {{"cn", {"E"}}});
    while (sent < 100000) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) break;
      ScriptedServer::Write(fd, entry);
      ++sent;
    }
    abandon = ScriptedServer::ReadMessage(fd, 2000);
  });
  Client c(server);
  ASSERT_TRUE(c.connection.Bind("", ""));
  EXPECT_TRUE(c.connection.Search("x", "cn", "contains", ""));
  EXPECT_TRUE(c.connection.SizeLimitReached());
  EXPECT_EQ(c.connection.EntryCount(), kLdapSizeLimit);
  const auto shown = c.Of(WM_LDAP_RESULT);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].wParam, 4u) << "shown as a server would: size limit exceeded";
  c.socket.Close();
  server.Join();
  // AbandonRequest for message 2 (the search), with its own ID 3.
  EXPECT_EQ(abandon, Cons(0x30, Cat({{0x02, 0x01, 0x03}, {0x50, 0x01, 0x02}})));
}

TEST(LdapConnection, OneSearchIsBoundedInBytes) {
  const std::string photo(1024 * 1024, 'p');
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    const Bytes entry = Entry(2, "cn=Big", {{"cn", {"Big"}}, {"jpegPhoto", {photo}}});
    for (int i = 0; i < 40; ++i) ScriptedServer::Write(fd, entry);
  });
  Client c(server);
  ASSERT_TRUE(c.connection.Bind("", ""));
  EXPECT_FALSE(c.connection.Search("x", "cn", "contains", ""));
  EXPECT_EQ(c.connection.Failure(), LdapFailure::kTooLarge);
  EXPECT_EQ(c.connection.FailureDetail(), "over 8388608 bytes in one search");
  EXPECT_LE(c.connection.EntryCount(), 8);
  c.socket.Close();
}

TEST(LdapConnection, NoticeOfDisconnectionEndsTheSearch) {
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Message(0, Cons(0x78, Cat({{0x0A, 0x01, 0x34}, Str(""), Str("shutting down"),
                                                          Str(kNoticeOfDisconnection, 0x8A)}))));
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 3000);
  });
  Client c(server);
  ASSERT_TRUE(c.connection.Bind("", ""));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.connection.Search("x", "cn", "contains", ""));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(c.connection.Failure(), LdapFailure::kDisconnected);
  EXPECT_EQ(c.connection.FailureDetail(), "shutting down (result 52)");
  c.socket.Close();
}

TEST(LdapConnection, LargeMessageReadIntoLargerBuffer) {
  const std::string photo(200000, 'p');
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Cat({Entry(2, "cn=Big", {{"cn", {"Big"}}, {"description", {photo}}}), Done()}));
  });
  Client c(server);
  ASSERT_TRUE(c.connection.Bind("", ""));
  ASSERT_TRUE(c.connection.Search("x", "cn", "is", ""));
  ASSERT_EQ(c.connection.EntryCount(), 1);
  EXPECT_EQ(*c.connection.Entry(0)->Attributes()[1].ValueAt(0), photo);
}

TEST(LdapConnection, UnknownOperationRepliedOperation20Accepted) {
  Bytes reply;
  bool extraAfter20 = true;
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    // An unsolicited notice (application 24 reads as operation 20), then operation 7, then the bind answer.
    ScriptedServer::Write(fd, Message(0, Cons(0x78, Str("notice"))));
    ScriptedServer::Write(fd, Message(9, Cons(0x67, {})));
    reply = ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    // Nothing else may arrive: the notice gets no answer.
    pollfd p{fd, POLLIN, 0};
    extraAfter20 = ::poll(&p, 1, 300) > 0 && ScriptedServer::ReadMessage(fd, 300).size() > 0;
  });
  Client c(server);
  EXPECT_TRUE(c.connection.Bind("", ""));
  c.socket.Close();
  server.Join();
  EXPECT_EQ(reply, Cons(0x30, {0x02, 0x01, 0x09}));
  EXPECT_FALSE(extraAfter20);
  const auto processed = c.Of(WM_TOOL_NOTIFY1);
  ASSERT_EQ(processed.size(), 3u);
  EXPECT_EQ(processed[0].lParam, (1 << 16) | 20);
  EXPECT_EQ(processed[1].lParam, (1 << 16) | 7);
}

TEST(LdapConnection, SilentServerTimesOut) {
  ScriptedServer server([](int fd) {
    ScriptedServer::ReadMessage(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  });
  Client c(server);
  CMsgBindRequest bind(1, "", "");
  ASSERT_TRUE(bind.Send(c.connection));
  SetLastNetError(0);
  EXPECT_EQ(c.connection.Receive(kOpBindResponse, 200), 0);
  EXPECT_EQ(GetLastNetError(), kErrTimedOut);
}

TEST(LdapConnection, StopEndsALongResultKeepingRows) {
  std::atomic<int> state{Running};
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    for (int i = 0; i < 3; ++i) ScriptedServer::Write(fd, Entry(2, "cn=E", {{"cn", {"E" + std::to_string(i)}}}));
    // ... and then the server goes quiet for longer than the test may wait.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
  });
  Client c(server);
  c.connection.SetCancelFlag(&state);
  c.onNotice = [&](unsigned m, uintptr_t w, intptr_t) {
    if (m == WM_TOOL_NOTIFY1 && w == 3) state.store(StopRequested);
  };
  ASSERT_TRUE(c.connection.Bind("", ""));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.connection.Search("x", "cn", "contains", "")) << "ends with the last message's result";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(c.connection.EntryCount(), 3);
  c.socket.Close();
}

TEST(LdapConnection, StopWhileWaitingEndsPromptly) {
  std::atomic<int> state{Running};
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
  });
  Client c(server);
  c.connection.SetCancelFlag(&state);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    state.store(StopRequested);
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.connection.Bind("", ""));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  stopper.join();
  c.socket.Close();
}

}  // namespace
}  // namespace tralbex
