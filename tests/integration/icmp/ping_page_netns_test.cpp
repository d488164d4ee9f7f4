// The Ping page in the main window, run inside a network namespace where nothing answers echoes.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>

#include "app/tool_dlg.h"
#include "icmp/ui/ping_page.h"
#include "net/settings.h"
#include "netns.h"

namespace tralbex::testing {
namespace {

// Moves the calling (GUI) thread into a namespace for its lifetime; threads it starts meanwhile, the
// page's workers among them, live there too.
class EnterNetns {
 public:
  explicit EnterNetns(const Netns& ns) : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    const int target = ::open(("/var/run/netns/" + ns.Name()).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
  }
  ~EnterNetns() {
    if (entered_) ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
  }
  bool Entered() const { return entered_; }

 private:
  int home_;
  bool entered_ = false;
};

TEST(PingPageInTheWindow, ClosingDuringAnEchoTakesUnderASecond) {
  TRALBEX_REQUIRE_NETNS();
  Netns ns("pclose");
  ASSERT_TRUE(ns.Ok()) << ns.Error();
  // Loopback stays silent: the echo waits its whole time-out unless something cuts it short.
  ASSERT_EQ(ns.Sh("echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all").status, 0);
  EnterNetns inside(ns);
  ASSERT_TRUE(inside.Entered());

  MemorySettingsStore settings;
  PageServices services(settings);
  auto window = std::make_unique<CToolDlg>(services, std::vector<PageEntry>{{3, &CreatePingPage}});
  window->show();
  auto* page = window->findChild<CToolPing*>();
  ASSERT_NE(page, nullptr);
  page->EnsureInitialized();
  page->findChild<QSpinBox*>(QStringLiteral("count"))->setValue(1);
  page->findChild<QSpinBox*>(QStringLiteral("timeout"))->setValue(20000);
  page->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
  page->StartButton()->click();
  QElapsedTimer waiting;
  waiting.start();
  while (page->StartButton()->text() != QStringLiteral("&Stop") && waiting.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(page->RunState.load(), Running);
  // Well inside the echo's wait.
  while (waiting.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  QElapsedTimer closing;
  closing.start();
  window->close();
  window.reset();
  EXPECT_LT(closing.elapsed(), 1000) << "closing waited for the echo's time-out";
}

}  // namespace
}  // namespace tralbex::testing
