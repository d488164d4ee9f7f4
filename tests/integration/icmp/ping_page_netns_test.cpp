// The Ping and TraceRoute pages in the main window, run inside a network namespace where nothing
// answers echoes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>

#include "app/tool_dlg.h"
#include "icmp/ui/ping_page.h"
#include "icmp/ui/trace_page.h"
#include "net/settings.h"
#include "netns.h"

namespace tralbex::testing {
namespace {

// Closing the window while an echo or a trace hop waits out a 20 s time-out ends at once: the window
// asks every page to stop first, and each wait slice sees it.
TEST(PingPageInTheWindow, ClosingDuringAnEchoOrATraceTakesUnderASecond) {
  TRALBEX_REQUIRE_NETNS();
  Netns ns("pclose");
  ASSERT_TRUE(ns.Ok()) << ns.Error();
  // Loopback stays silent: the echo waits its whole time-out unless something cuts it short.
  ASSERT_EQ(ns.Sh("echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all").status, 0);
  EnterNetns inside(ns);
  ASSERT_TRUE(inside.Entered());

  struct Case {
    const char* what;
    PageEntry entry;
  } cases[] = {
      {"ping", {3, &CreatePingPage}},
      {"trace", {4, &CreateTracePage}},
  };
  for (const auto& c : cases) {
    MemorySettingsStore settings;
    PageServices services(settings);
    auto window = std::make_unique<CToolDlg>(services, std::vector<PageEntry>{c.entry});
    window->show();
    auto* page = window->findChild<CToolPage*>();
    ASSERT_NE(page, nullptr) << c.what;
    page->EnsureInitialized();
    if (auto* count = page->findChild<QSpinBox*>(QStringLiteral("count"))) count->setValue(1);
    page->findChild<QSpinBox*>(QStringLiteral("timeout"))->setValue(20000);
    page->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
    page->StartButton()->click();
    QElapsedTimer waiting;
    waiting.start();
    while (page->StartButton()->text() != QStringLiteral("&Stop") && waiting.elapsed() < 3000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(page->RunState.load(), Running) << c.what;
    // Well inside the echo's wait.
    while (waiting.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QElapsedTimer closing;
    closing.start();
    window->close();
    window.reset();
    EXPECT_LT(closing.elapsed(), 1000) << c.what << ": closing waited for the echo's time-out";
  }
}

}  // namespace
}  // namespace tralbex::testing
