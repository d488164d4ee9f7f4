// The LDAP page against a scripted directory on 127.0.0.1: rows, "* " columns, referrals, result
// texts, Stop, Clear, sorting, settings and histories.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/report_list.h"
#include "ldap/ldap_test_server.h"
#include "ldap/ui/ldap_page.h"
#include "net/output.h"

namespace tralbex {
namespace {

using namespace testing_ldap;

struct PageFixture {
  MemorySettingsStore settings;
  PageServices services{settings};
  std::unique_ptr<CToolLDAP> page;
  std::vector<std::pair<QString, QString>> boxes;

  void Make() {
    page = std::make_unique<CToolLDAP>(services);
    page->SetMessageBox([this](const QString& caption, const QString& text) { boxes.emplace_back(caption, text); });
    page->resize(900, 420);
    page->show();
    page->EnsureInitialized();
  }
  QString Status() const { return page->findChild<QLabel*>("status")->text(); }
  bool WaitIdle(int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (page->RunState.load() != Idle && t.elapsed() < ms) QTest::qWait(10);
    QTest::qWait(20);  // let queued status texts land
    return page->RunState.load() == Idle;
  }
  void Start(unsigned short port, const QString& field, const QString& op, const QString& text, const QString& root) {
    page->SetServerPort(port);
    page->HostCombo()->setEditText("127.0.0.1");
    page->FieldCombo()->setEditText(field);
    page->OperatorCombo()->setCurrentText(op);
    page->SearchCombo()->setEditText(text);
    page->SearchRoot()->setText(root);
    page->PressStart();
  }
  std::vector<QString> Headers() const {
    std::vector<QString> out;
    for (int c = 0; c < page->Results()->ColumnCount(); ++c) out.push_back(page->Results()->ColumnTitle(c));
    return out;
  }
};

TEST(LdapPage, Initialisation) {
  PageFixture f;
  f.settings.WriteTextSetting("LDAP", "Server0", "dir.test");
  f.settings.WriteTextSetting("LDAP", "dir.test", "o=Stored");
  f.settings.WriteTextSetting("LDAP", "Name0", "Smith");
  f.settings.WriteTextSetting("LDAP", "LastOperField", "Last");
  f.settings.WriteTextSetting("LDAP", "LastOperType", "is l");
  f.Make();
  EXPECT_EQ(f.page->HostCombo()->itemText(0), "dir.test");
  EXPECT_GE(f.page->HostCombo()->findText("ldap.example.com"), 1);
  EXPECT_EQ(f.page->SearchRoot()->text(), "o=Stored") << "the root stored for the selected server";
  EXPECT_EQ(f.page->SearchCombo()->currentText(), "Smith");
  EXPECT_EQ(f.page->FieldCombo()->count(), 9);
  EXPECT_EQ(f.page->OperatorCombo()->count(), 7);
  EXPECT_EQ(f.page->FieldCombo()->currentText(), "Last Name") << "first item beginning with the stored field";
  EXPECT_EQ(f.page->OperatorCombo()->currentText(), "is like");
  EXPECT_EQ(f.Headers(), (std::vector<QString>{"Common Name", "E-Mail", "Country", "State", "City", "Organization",
                                               "Unit"}));
  EXPECT_EQ(f.page->Results()->ColumnAlignment(2), Qt::AlignHCenter);
  EXPECT_EQ(f.page->Results()->header()->sectionSize(1), 170);
  EXPECT_EQ(f.page->StartButton()->text(), "&Start");
  EXPECT_EQ(f.page->Description, "Search for names and information through LDAP.");
  EXPECT_EQ(f.page->TabTitle(), "LDAP");

  // Choosing another server loads its root; a server without one empties the edit.
  f.page->HostCombo()->setCurrentIndex(f.page->HostCombo()->findText("ldap.example.net"));
  EXPECT_EQ(f.page->SearchRoot()->text(), "");
}

TEST(LdapPage, FreshInstallLeavesTheServerEmptyAndStartsNothing) {
  PageFixture f;
  f.Make();
  EXPECT_EQ(f.page->HostCombo()->currentText(), "") << "no search goes to a public directory by itself";
  EXPECT_GE(f.page->HostCombo()->findText("ldap.example.com"), 0) << "the built-in servers are still offered";
  f.page->PressStart();
  EXPECT_EQ(f.page->RunState.load(), Idle);
  EXPECT_EQ(f.settings.ReadTextSetting("LDAP", "Server0", ""), "");
}

TEST(LdapPage, ReferralWithAPortAndTheServersMessage) {
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Message(2, Cons(0x65, Cat({{0x0A, 0x01, 0x0A}, Str(""), Str("try the partner directory"),
                                                          Cons(0xA3, Str("ldap://partners.test:1636/o=p"))}))));
    ScriptedServer::ReadMessage(fd, 2000);
  });
  PageFixture f;
  f.Make();
  f.Start(server.Port(), "Last Name", "is", "Lee", "o=t");
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Status(), "Referral(0x0a). try the partner directory");
  EXPECT_EQ(f.page->HostCombo()->currentText(), "partners.test:1636") << "a server entry that keeps its port";
  ASSERT_EQ(f.boxes.size(), 1u);
}

TEST(LdapPage, SearchListsRowsColumnsAndReferrals) {
  Bytes request;
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    request = ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Cat({Entry(2, "cn=Ann", {{"cn", {"Ann Lee"}}, {"mail", {"ann@t.test", "lee@t.test"}},
                                                       {"givenName", {"Ann"}}, {"c", {"GB"}}, {"l", {"Dover"}}}),
                                   Entry(2, "uid=bob", {{"CN", {"Bob"}}, {"Mail", {"bob@t.test"}}, {"givenName", {"Bob"}}}),
                                   Entry(2, "uid=empty", {}),
                                   Reference(2, "ldap://ref.test/o=r??sub"), Done()}));
    ScriptedServer::ReadMessage(fd, 2000);
  });
  PageFixture f;
  f.Make();
  f.Start(server.Port(), "Last Name", "is", "Lee", "o=t");
  ASSERT_TRUE(f.WaitIdle());
  server.Join();

  EXPECT_EQ(f.Status(), "completed");
  EXPECT_EQ(f.page->StartButton()->text(), "&Start");
  EXPECT_EQ(f.page->MatchCounter()->text(), "Found 3 matches") << "the entry without attributes is counted";
  CFListCtrl* list = f.page->Results();
  ASSERT_EQ(list->ItemCount(), 2);
  EXPECT_EQ(f.Headers(), (std::vector<QString>{"Common Name", "E-Mail", "Country", "State", "City", "Organization",
                                               "Unit", "* givenName", "* CN", "* Mail"}));
  // The newest row is on top; "CN" and "Mail" do not fill the fixed columns.
  EXPECT_EQ(list->ItemText(0, 0), "unknown");
  EXPECT_EQ(list->ItemText(0, 1), "");
  EXPECT_EQ(list->ItemText(0, 7), "Bob");
  EXPECT_EQ(list->ItemText(0, 8), "Bob");
  EXPECT_EQ(list->ItemText(0, 9), "bob@t.test");
  EXPECT_EQ(list->ItemText(1, 0), "Ann Lee");
  EXPECT_EQ(list->ItemText(1, 1), "ann@t.test") << "first value only";
  EXPECT_EQ(list->ItemText(1, 2), "GB");
  EXPECT_EQ(list->ItemText(1, 7), "Ann") << "a later entry fills the same column";

  // The referral host joined the server list and is selected, then the box was shown.
  EXPECT_EQ(f.page->HostCombo()->currentText(), "ref.test");
  ASSERT_EQ(f.boxes.size(), 1u);
  EXPECT_EQ(f.boxes[0].first, "Referral Received");
  EXPECT_EQ(f.boxes[0].second, "\nReferrals received and added to the server list");

  // Settings and histories of the run; the root typed for the search is kept for the server.
  EXPECT_EQ(f.settings.ReadTextSetting("LDAP", "LastOperField", ""), "Last Name");
  EXPECT_EQ(f.settings.ReadTextSetting("LDAP", "LastOperType", ""), "is");
  EXPECT_EQ(f.settings.ReadTextSetting("LDAP", "Server0", ""), "127.0.0.1");
  EXPECT_EQ(f.settings.ReadTextSetting("LDAP", "127.0.0.1", ""), "o=t");
  EXPECT_EQ(f.settings.ReadTextSetting("LDAP", "Name0", ""), "Lee");
  EXPECT_EQ(f.page->JobTitle, "LDAP 127.0.0.1: sn is Lee");

  // The request carried the root and an equality filter on sn.
  const std::string wire(request.begin(), request.end());
  EXPECT_NE(wire.find("o=t"), std::string::npos);
  const Bytes filter = Cons(0xA3, Cat({Str("sn"), Str("Lee")}));
  EXPECT_NE(wire.find(std::string(filter.begin(), filter.end())), std::string::npos);

  // Sorting by the e-mail column, then Clear takes rows and added columns away.
  f.page->SortOnColumn(1);
  EXPECT_EQ(list->ItemText(0, 1), "") << "ascending: the empty address first";
  f.page->SortOnColumn(1);
  EXPECT_EQ(list->ItemText(0, 1), "") << "the toggle makes the second click ascending too";
  f.page->SortOnColumn(1);
  EXPECT_EQ(list->ItemText(0, 1), "ann@t.test") << "third click descending";

  // A double click on a row starts a mail to the row's E-Mail column.
  std::vector<QString> opened;
  SetUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  const QRect annRow = list->visualItemRect(list->topLevelItem(0));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, annRow.center());
  SetUrlOpener(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "mailto:ann@t.test");

  QDir().mkpath(QStringLiteral(TRALBEX_PICTURE_DIR));
  f.page->grab().save(QStringLiteral(TRALBEX_PICTURE_DIR "/ldap_page.png"));

  f.page->findChild<QPushButton*>("clear")->click();
  EXPECT_EQ(list->ItemCount(), 0);
  EXPECT_EQ(f.Headers().size(), 7u);
}

TEST(LdapPage, AccentedNamesShownAsText) {
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Cat({Entry(2, "cn=1", {{"cn", {"Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez"}}, {"mail", {"jose@t.test"}},
                                                     {"l", {"M\xC3\xA1laga"}}, {"c", {"ES"}}, {"o", {"Tralbex"}}}),
                                   Entry(2, "cn=2", {{"cn", {"Zo\xC3\xAB Bront\xC3\xAB"}}, {"mail", {"zoe@t.test"}},
                                                     {"l", {"Haworth"}}, {"c", {"GB"}}, {"o", {"Tralbex"}}}),
                                   Entry(2, "cn=3", {{"cn", {"\xC3\x85sa Str\xC3\xB6m"}}, {"mail", {"asa@t.test"}},
                                                     {"l", {"G\xC3\xB6teborg"}}, {"c", {"SE"}}, {"o", {"Tralbex"}}}),
                                   Entry(2, "cn=4", {{"cn", {"Bad\xC3 byte\x01"}}, {"mail", {"bad@t.test"}}}),
                                   Done()}));
    ScriptedServer::ReadMessage(fd, 2000);
  });
  PageFixture f;
  f.Make();
  f.Start(server.Port(), "Organization", "is", "Tralbex", "o=t");
  ASSERT_TRUE(f.WaitIdle());
  CFListCtrl* list = f.page->Results();
  ASSERT_EQ(list->ItemCount(), 4);
  // Cells show the server's bytes through the shared escape of server text (valid UTF-8 as text, a
  // broken sequence and control bytes as numbers), never raw.
  auto shown = [](std::string_view bytes) { return QString::fromStdString(MakePrintable(bytes)); };
  std::vector<QString> names;
  for (int i = 0; i < list->ItemCount(); ++i) names.push_back(list->ItemText(i, 0));
  EXPECT_EQ(names, (std::vector<QString>{shown("Bad\xC3 byte\x01"), shown("\xC3\x85sa Str\xC3\xB6m"),
                                         shown("Zo\xC3\xAB Bront\xC3\xAB"), shown("Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez")}));
  EXPECT_TRUE(names[0].startsWith("Bad<195>")) << names[0].toStdString();
  EXPECT_FALSE(names[0].contains(QChar(1)));
  EXPECT_EQ(list->ItemText(3, 4), shown("M\xC3\xA1laga"));
  QDir().mkpath(QStringLiteral(TRALBEX_PICTURE_DIR));
  f.page->grab().save(QStringLiteral(TRALBEX_PICTURE_DIR "/ldap_page_accents.png"));
}

TEST(LdapPage, ResultTextsAndStop) {
  PageFixture f;
  f.Make();
  {
    ScriptedServer server([](int fd) {
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, BindOk());
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, Cat({Entry(2, "cn=A", {{"cn", {"A"}}}), Entry(2, "cn=B", {{"cn", {"B"}}}), Done(2, 4)}));
      ScriptedServer::ReadMessage(fd, 2000);
    });
    f.Start(server.Port(), "Full Name", "contains", "x", "");
    ASSERT_TRUE(f.WaitIdle());
    EXPECT_EQ(f.Status(), "Search Range Too Broad(0x04).");
    EXPECT_EQ(f.page->Results()->ItemCount(), 2) << "the rows of a size-limited answer stay";
  }
  {
    ScriptedServer server([](int fd) {
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, BindOk());
      ScriptedServer::ReadMessage(fd);
      for (int i = 0; i < 4; ++i) ScriptedServer::Write(fd, Entry(2, "cn=E", {{"cn", {"E" + std::to_string(i)}}}));
      ScriptedServer::ReadMessage(fd, 5000);  // the unbind after the stop
    });
    f.page->findChild<QPushButton*>("clear")->click();
    f.Start(server.Port(), "Full Name", "contains", "E", "");
    QElapsedTimer t;
    t.start();
    while (f.page->Results()->ItemCount() < 4 && t.elapsed() < 5000) QTest::qWait(10);
    EXPECT_EQ(f.page->StartButton()->text(), "&Stop");
    f.page->PressStart();  // a press while running asks the worker to stop
    ASSERT_TRUE(f.WaitIdle(3000));
    EXPECT_EQ(f.Status(), "**cancelled**");
    EXPECT_EQ(f.page->Results()->ItemCount(), 4);
    EXPECT_EQ(f.page->StartButton()->text(), "&Start");
  }
}

}  // namespace
}  // namespace tralbex
