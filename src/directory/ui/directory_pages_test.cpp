// The Finger, Whois and Info pages driven as a user would, against loopback servers.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "directory/test_server.h"
#include "directory/ui/finger_whois_pages.h"
#include "directory/ui/info_page.h"
#include "net/settings.h"

namespace tralbex {
namespace {

using testing::ScriptedServer;
using testing::ServerStep;

// Pictures of the pages go beside the build's binaries, for looking at.
void SavePicture(QWidget* page, const QString& name) {
  QTest::qWait(30);  // let the layout follow the last change
  const char* bin = std::getenv("TRALBEX_BIN_DIR");
  QDir dir(QString::fromUtf8(bin ? bin : ".") + QStringLiteral("/../screenshots"));
  dir.mkpath(QStringLiteral("."));
  page->grab().save(dir.filePath(name));
}

template <typename Page>
std::unique_ptr<Page> MakePage(PageServices& services) {
  auto page = std::make_unique<Page>(services);
  page->resize(860, 560);
  page->show();
  page->EnsureInitialized();
  return page;
}

bool WaitUntil(const std::function<bool()>& condition, int ms = 5000) { return QTest::qWaitFor(condition, ms); }

TEST(WhoisPage, BuiltInServersJoinTheHistoryOnce) {
  struct Case {
    const char* what;
    const char* history;  // Server0, or null
    const char* current;
  } cases[] = {
      {"no history: the first built-in server", nullptr, "whois.internic.net"},
      {"a built-in server in the history shows once", "WHOIS.ARIN.NET", "WHOIS.ARIN.NET"},
  };
  for (const auto& c : cases) {
    MemorySettingsStore settings;
    if (c.history) settings.WriteTextSetting("Whois", "Server0", c.history);
    PageServices services(settings);
    auto page = MakePage<CToolWhois>(services);
    QComboBox* servers = page->HostCombo();
    EXPECT_EQ(servers->count(), 6) << c.what;
    EXPECT_EQ(servers->currentText().toStdString(), c.current) << c.what;
    EXPECT_EQ(servers->findText(QStringLiteral("whois.arin.net"), Qt::MatchFixedString), c.history ? 0 : 2) << c.what;
  }
}

TEST(WhoisPage, AnswerWithBareLineFeedsAndHistories) {
  ScriptedServer server({{"first line\nsecond line\n"}, {"third line\n", 50}});
  MemorySettingsStore settings;
  PageServices services(settings);
  auto page = MakePage<CToolWhois>(services);
  page->SetSessionPort(server.port());
  page->SearchCombo()->setEditText(QStringLiteral("example.test"));
  page->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
  page->StartButton()->click();
  EXPECT_EQ(page->StartButton()->text().toStdString(), "&Stop");
  ASSERT_TRUE(WaitUntil([&] { return !page->SessionActive(); }));
  EXPECT_EQ(page->Output()->toPlainText().toStdString(), "first line\nsecond line\nthird line\n\n**complete**\n");
  EXPECT_EQ(page->StartButton()->text().toStdString(), "&Start");
  EXPECT_FALSE(page->Animating());
  EXPECT_EQ(page->JobTitle, "Whois example.test at 127.0.0.1");
  EXPECT_EQ(settings.ReadTextSetting("Whois", "Server0", ""), "127.0.0.1");
  EXPECT_EQ(settings.ReadTextSetting("Whois", "Name0", ""), "example.test");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "example.test\r\n");
  SavePicture(page.get(), QStringLiteral("whois_page.png"));
}

TEST(FingerPage, StopEndsTheSessionAsCancelled) {
  struct Case {
    const char* what;
    bool byButton;  // else as the Enter key does it: a Stop request without a click
  } cases[] = {{"Stop button", true}, {"Enter key", false}};
  for (const auto& c : cases) {
    ScriptedServer server({{"Login: alice\n"}}, /*holdOpen=*/true);
    MemorySettingsStore settings;
    PageServices services(settings);
    auto page = MakePage<CToolFinger>(services);
    page->SetSessionPort(server.port());
    page->HostCombo()->setEditText(QStringLiteral("alice@127.0.0.1"));
    page->StartButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return page->Output()->toPlainText().contains(QStringLiteral("Login: alice")); }))
        << c.what;
    EXPECT_TRUE(page->SessionActive()) << c.what;
    EXPECT_TRUE(page->Animating()) << c.what;
    if (c.byButton) {
      page->StartButton()->click();
    } else {
      page->PressStart();
    }
    ASSERT_TRUE(WaitUntil([&] { return !page->SessionActive(); }, 2000)) << c.what;
    EXPECT_EQ(page->Output()->toPlainText().toStdString(), "Login: alice\n\n**cancelled**\n") << c.what;
    EXPECT_EQ(page->StartButton()->text().toStdString(), "&Start") << c.what;
    EXPECT_EQ(page->RunState.load(), Idle) << c.what;
    EXPECT_FALSE(page->Animating()) << c.what;
    EXPECT_EQ(server.Requests().at(0), "alice\r\n") << c.what;
    EXPECT_EQ(settings.ReadTextSetting("Finger", "Name0", ""), "alice@127.0.0.1") << c.what;
  }
}

constexpr const char* kRecord =
    "Registrant:\n"
    "   Loopback Holdings (LOOP-DOM)\n"
    "\n"
    "   Domain Name: EXAMPLE.TEST\n"
    "\n"
    "   Administrative Contact, Technical Contact:\n"
    "      Hostmaster, Example  (EH1-TEST)  hostmaster@example.test\n"
    "      +1 555 0100\n"
    "\n"
    "   Record last updated on 04-Mar-1999.\n"
    "   Record created on 15-Jan-1995.\n"
    "   Database last updated on 17-Dec-2026 12:00:00 UTC.\n"
    "\n"
    "   Domain servers in listed order:\n"
    "\n"
    "   NS1.EXAMPLE.TEST\t\t127.0.0.1\n"
    "   NS2.EXAMPLE.TEST\t\t127.0.0.2\n"
    "\n";

TEST(InfoPage, FormViewAfterARun) {
  ScriptedServer whois([](const std::string& request) {
    if (request == "localhost\r\n") return std::vector<ServerStep>{{kRecord}};
    return std::vector<ServerStep>{{"No match\n"}};
  });
  MemorySettingsStore settings;
  settings.WriteTextSetting("Info", "WhoisServer", "127.0.0.1");
  settings.WriteTextSetting("Info", "DomainWhoisServer", "127.0.0.1");
  PageServices services(settings);
  auto page = MakePage<CToolHostInfo>(services);
  EXPECT_TRUE(page->FormViewShown());
  auto* toggle = page->findChild<QPushButton*>(QStringLiteral("viewToggle"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->text().toStdString(), "&List View");
  page->SetWhoisPortForTesting(whois.port());
  page->SetEchoForTesting([](ProbeContext& c) {
    *c.elapsed = 1;
    return 0;
  });
  page->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
  page->StartButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return page->Form().ended() && page->RunState.load() == Idle; }, 10000));
  QTest::qWait(50);
  auto field = [&](const char* name) { return page->findChild<QLineEdit*>(QLatin1String(name))->text().toStdString(); };
  EXPECT_EQ(field("officialName"), "localhost");
  EXPECT_EQ(field("domainName"), "EXAMPLE.TEST");
  EXPECT_EQ(field("recordUpdated"), "04-Mar-1999");
  EXPECT_EQ(field("recordCreated"), "15-Jan-1995");
  EXPECT_EQ(field("databaseUpdated"), "17-Dec-2026 12:00:00 UTC");
  auto* servers = page->findChild<QTreeWidget*>(QStringLiteral("servers"));
  ASSERT_EQ(servers->topLevelItemCount(), 2);
  EXPECT_EQ(servers->topLevelItem(0)->text(0).toStdString(), "127.0.0.1");
  EXPECT_EQ(servers->topLevelItem(0)->text(1).toStdString(), "NS1.EXAMPLE.TEST");
  EXPECT_GE(servers->columnWidth(1), 40);
  auto* addresses = page->findChild<QTreeWidget*>(QStringLiteral("addresses"));
  ASSERT_EQ(addresses->topLevelItemCount(), 1);
  EXPECT_EQ(addresses->topLevelItem(0)->text(0).toStdString(), "127.0.0.1");
  EXPECT_TRUE(page->findChild<QPlainTextEdit*>(QStringLiteral("contact"))->toPlainText().startsWith(
      QStringLiteral("Administrative Contact, Technical Contact:\nHostmaster")));
  EXPECT_EQ(page->StatusLine()->text().toStdString(), "Finished.");
  EXPECT_EQ(page->StartButton()->text().toStdString(), "&Start");
  EXPECT_TRUE(page->HostCombo()->isEnabled());
  EXPECT_EQ(settings.ReadTextSetting("Info", "Name0", ""), "127.0.0.1");
  EXPECT_TRUE(page->BlocksEditCommands());
  SavePicture(page.get(), QStringLiteral("info_form_view.png"));

  toggle->click();
  EXPECT_FALSE(page->FormViewShown());
  EXPECT_EQ(toggle->text().toStdString(), "&Report View");
  EXPECT_TRUE(page->Output()->isVisible());
  EXPECT_TRUE(page->Output()->toPlainText().contains(QStringLiteral("host is reachable at 127.0.0.1 with 1 millisecond")));
  SavePicture(page.get(), QStringLiteral("info_output_view.png"));

  page->findChild<QPushButton*>(QStringLiteral("clear"))->click();
  EXPECT_TRUE(page->Output()->toPlainText().isEmpty());
  EXPECT_TRUE(page->findChild<QLineEdit*>(QStringLiteral("domainName"))->text().isEmpty());
  EXPECT_EQ(servers->topLevelItemCount(), 0);
}

TEST(InfoPage, StopDuringTheRunSkipsTheWhoisStep) {
  ScriptedServer whois(std::vector<ServerStep>{{kRecord}});
  MemorySettingsStore settings;
  settings.WriteTextSetting("Info", "WhoisServer", "127.0.0.1");
  PageServices services(settings);
  auto page = MakePage<CToolHostInfo>(services);
  page->SetWhoisPortForTesting(whois.port());
  // An echo that answers only when asked to stop, as a slow host would time out.
  page->SetEchoForTesting([](ProbeContext& c) {
    for (int i = 0; i < 300 && c.stop->load() == Running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 11010;
  });
  page->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
  page->StartButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return page->StatusLine()->text() == QStringLiteral("Contacting..."); }));
  EXPECT_EQ(page->StartButton()->text().toStdString(), "&Stop");
  EXPECT_FALSE(page->HostCombo()->isEnabled());
  EXPECT_TRUE(page->Animating());
  page->StartButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return page->Form().ended() && page->RunState.load() == Idle; }));
  EXPECT_EQ(page->StatusLine()->text().toStdString(), "Finished.");
  EXPECT_EQ(page->StartButton()->text().toStdString(), "&Start");
  EXPECT_TRUE(page->HostCombo()->isEnabled());
  EXPECT_FALSE(page->Animating());
  EXPECT_TRUE(whois.Requests().empty());
  EXPECT_TRUE(page->findChild<QLineEdit*>(QStringLiteral("domainName"))->text().isEmpty());
}

}  // namespace
}  // namespace tralbex
