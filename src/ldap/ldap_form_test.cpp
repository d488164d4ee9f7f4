#include "ldap/ldap_form.h"

#include <gtest/gtest.h>

#include "ldap/ldap_test_server.h"
#include "net/socket_wait.h"

namespace tralbex {
namespace {

using namespace testing_ldap;

TEST(LdapSettings, LoadSaveClamp) {
  MemorySettingsStore store;
  LdapSettings fresh = LdapSettings::Load(store);
  EXPECT_EQ(fresh.field, "Full Name");
  EXPECT_EQ(fresh.op, "contains");
  EXPECT_EQ(fresh.server, "") << "a fresh install names no server";

  store.WriteTextSetting("LDAP", "Server0", "dir.test");
  store.WriteTextSetting("LDAP", "dir.test", "o=Stored");
  store.WriteTextSetting("LDAP", "LastOperType", "IS LIKE");
  store.WriteTextSetting("LDAP", "LastOperField", std::string(300, 'f'));
  LdapSettings s = LdapSettings::Load(store);
  EXPECT_EQ(s.server, "dir.test");
  EXPECT_EQ(LdapSearchRoot(store, s.server), "o=Stored");
  EXPECT_EQ(LdapSearchRoot(store, ""), "");
  EXPECT_TRUE(s.Clamp());
  EXPECT_EQ(s.op, "is like") << "the list's spelling";
  EXPECT_EQ(s.field.size(), kLdapJobFieldMax);
  EXPECT_FALSE(s.Clamp());

  s.op = "near";
  EXPECT_TRUE(s.Clamp());
  EXPECT_EQ(s.op, "contains");
  s.field = "Last Name";
  s.Save(store);
  EXPECT_EQ(store.ReadTextSetting("LDAP", "LastOperField", ""), "Last Name");
  EXPECT_EQ(store.ReadTextSetting("LDAP", "LastOperType", ""), "contains");
}

TEST(LdapNotes, EncodeAndDecode) {
  for (int operation : {kOpBindResponse, kOpSearchResultEntry, kOpSearchResultReference, kOpNone}) {
    for (bool ok : {false, true}) {
      const LdapProcessedNote p = DecodeLdapProcessed(7, EncodeLdapProcessed(ok, operation));
      EXPECT_EQ(p.entries, 7);
      EXPECT_EQ(p.ok, ok);
      EXPECT_EQ(p.operation, operation);
      const LdapFinishedNote f = DecodeLdapFinished(0, EncodeLdapFinished(ok, kLdapKindSearch));
      EXPECT_EQ(f.ok, ok);
      EXPECT_EQ(f.kind, kLdapKindSearch);
    }
  }
  const std::string diagnostic = "why";
  const LdapResultNote r = DecodeLdapResult(32, reinterpret_cast<intptr_t>(&diagnostic));
  EXPECT_EQ(r.code, 32);
  EXPECT_EQ(r.diagnostic, "why");
  EXPECT_EQ(DecodeLdapResult(4, 0).diagnostic, "");
  EXPECT_EQ(LdapJobTitle("dir.test", "sn", "is", "Lee"), "LDAP dir.test: sn is Lee");
  EXPECT_EQ(LdapMatchesLine(3), "Found 3 matches");
  EXPECT_EQ(LdapReferralLine("r.test:636"), "Referral Received: r.test:636");
}

// The form fed by a real connection to a scripted server, as the page and the CLI feed it.
TEST(LdapSearchForm, FilledByTheConnection) {
  ScriptedServer server([](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Cat({Entry(2, "cn=A", {{"cn", {"Ann"}}, {"givenName", {"Ann"}}}), Entry(2, "uid=x", {}),
                                   Reference(2, "ldap://r.test:636/o=x"), Reference(2, "ldap://R.TEST:636/o=y"),
                                   Done(2, 4, "limit")}));
  });
  LdapSearchForm form(false);
  form.StartRun();
  LDAPConnection* live = nullptr;
  bool running = true;
  int rows = 0;
  std::vector<std::string> added;
  CallbackPage page([&](unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
    const auto change = form.Handle(m, w, l, live, running);
    if (change.rowAdded) ++rows;
    added.insert(added.end(), change.addedColumns.begin(), change.addedColumns.end());
    return 0;
  });
  LDAPConnection connection(&page);
  live = &connection;
  Socket socket = ConnectCancellable(server.Address(), 5000);
  connection.SetSocket(socket.get());
  ASSERT_TRUE(connection.Bind("", ""));
  ASSERT_TRUE(connection.Search("x", "cn", "is", ""));
  EXPECT_EQ(form.matchCount(), 2) << "the entry without attributes is counted";
  EXPECT_EQ(form.matches(), "Found 2 matches");
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(added, (std::vector<std::string>{"* givenName"}));
  EXPECT_EQ(form.report().Rows().size(), 1u);
  EXPECT_EQ(form.referralHosts(), (std::vector<std::string>{"r.test:636"}));
  EXPECT_TRUE(form.resultShown());
  EXPECT_EQ(form.status(), "Search Range Too Broad(0x04). limit");

  form.StartRun();
  EXPECT_FALSE(form.resultShown());
  EXPECT_EQ(form.matches(), "");
  EXPECT_EQ(form.report().Rows().size(), 1u) << "rows stay until Clear";
  form.Clear();
  EXPECT_TRUE(form.report().Rows().empty());
  EXPECT_EQ(form.report().Columns().size(), static_cast<std::size_t>(kLdapFixedColumns));
}

}  // namespace
}  // namespace tralbex
