// The Quote page against loopback quote servers.
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "net/settings.h"
#include "smalltools/ui/quote_page.h"
#include "time/test_servers.h"

namespace tralbex {
namespace {

using testing::TcpAnswerServer;
using testing::TcpBehaviour;

void SavePicture(QWidget* page, const QString& name) {
  QTest::qWait(30);
  const char* bin = std::getenv("TRALBEX_BIN_DIR");
  QDir dir(QString::fromUtf8(bin ? bin : ".") + QStringLiteral("/../screenshots"));
  dir.mkpath(QStringLiteral("."));
  page->grab().save(dir.filePath(name));
}

struct Fixture {
  MemorySettingsStore settings;
  PageServices services{settings};
  std::unique_ptr<CToolQuote> page;
  Fixture() {
    page = std::make_unique<CToolQuote>(services);
    page->resize(720, 380);
    page->show();
    page->EnsureInitialized();
  }
  void Start(const char* server, uint16_t port) {
    page->SetPortForTesting(port);
    page->HostCombo()->setEditText(QString::fromUtf8(server));
    page->StartButton()->click();
  }
  std::string Output() { return page->Output()->toPlainText().toStdString(); }
};

TEST(QuotePage, ShowsTheQuotationAndReturnsToIdle) {
  Fixture f;
  EXPECT_EQ(f.page->HostCombo()->currentText().toStdString(), "qotd.orvalent.com");
  TcpAnswerServer server({"\"The time is always right to do what is right.\"\r\n  -- Martin Luther King, Jr.\r\n"});
  f.Start("qotd://127.0.0.1/", server.port());
  EXPECT_EQ(f.page->Server(), "127.0.0.1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->RunState.load() == Idle; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->StartButton()->text() == QStringLiteral("&Start"); }, 2000));
  EXPECT_EQ(f.Output(),
            "\"The time is always right to do what is right.\"\n  -- Martin Luther King, Jr.\n\n");
  EXPECT_EQ(f.settings.ReadTextSetting("Quote", "Name0", ""), "127.0.0.1");
  EXPECT_EQ(f.page->JobTitle, "Quote 127.0.0.1");
  SavePicture(f.page.get(), QStringLiteral("quote.png"));
}

TEST(QuotePage, StopEndsASilentServerAtOnce) {
  Fixture f;
  TcpAnswerServer silent({"", true});
  f.Start("127.0.0.1", silent.port());
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->StartButton()->text() == QStringLiteral("&Stop"); }, 2000));
  QTest::qWait(200);
  auto pressed = std::chrono::steady_clock::now();
  f.page->StartButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->RunState.load() == Idle; }, 2000));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
  EXPECT_LT(took.count(), 1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->StartButton()->text() == QStringLiteral("&Start"); }, 2000));
  EXPECT_EQ(f.Output(), "\n");
}

TEST(QuotePage, RefusedConnectionShowsOneLine) {
  Fixture f;
  uint16_t closedPort = 0;
  {
    TcpAnswerServer gone({""});
    closedPort = gone.port();
  }
  f.Start("127.0.0.1", closedPort);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->RunState.load() == Idle; }, 5000));
  QTest::qWait(50);
  EXPECT_EQ(f.Output(), "Cannot get a quote from 127.0.0.1: Connection Refused\n\n");
}

}  // namespace
}  // namespace tralbex
