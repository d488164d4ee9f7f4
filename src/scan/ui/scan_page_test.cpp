// GUI tests of the Scan page, driven offscreen: loopback scans in this namespace, and a scan of the
// namespace test network (with its picture) when namespaces can be made.
#include <gtest/gtest.h>

#include "gui/gui_test_util.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <fstream>
#include <memory>

#include "net/settings.h"
#include "net/sinks.h"
#include "netns.h"
#include "scan/ui/scan_page.h"
#include "scan_network.h"

namespace tralbex {
namespace {

using ::tralbex::testing::WaitFor;

class ScanPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services = std::make_unique<PageServices>(store);
    services->trace = &trace;
    services->rawSock = 1;  // root here; the host's ICMP datagram service may be closed
    profile = dir.Write("profile.ini", "");
  }
  void TearDown() override {
    if (page) page->ShutdownWorkers();
    page.reset();
  }
  CToolScan* Open(const std::string& legacy = "") {
    if (!legacy.empty()) profile = dir.Write("profile.ini", legacy);
    page = std::make_unique<CToolScan>(*services);
    page->legacyProfilePath = profile;
    page->showMessage = [this](const QString& caption, const QString& text) {
      messages.push_back(caption.toStdString() + ": " + text.toStdString());
    };
    page->resize(760, 480);
    page->EnsureInitialized();
    return page.get();
  }
  QLineEdit* Edit(const char* name) { return page->findChild<QLineEdit*>(QString::fromLatin1(name)); }
  QCheckBox* Box(const char* name) { return page->findChild<QCheckBox*>(QString::fromLatin1(name)); }
  void SetRange(const char* a, const char* b, const char* c, const char* d, const char* ec, const char* ed) {
    const char* names[] = {"start0", "start1", "start2", "start3", "end2", "end3"};
    const char* values[] = {a, b, c, d, ec, ed};
    for (int i = 0; i < 6; ++i) Edit(names[i])->setText(QString::fromLatin1(values[i]));
  }
  void Press() { page->findChild<QPushButton*>(QStringLiteral("start"))->click(); }
  // Until the scan has ended and the page has shown its result text.
  bool WaitEnded(int ms = 15000) {
    return WaitFor([&] { return page->RunState.load() == Idle && page->Output()->isVisibleTo(page.get()); }, ms);
  }
  std::string ResultText() { return page->findChild<QPlainTextEdit*>(QStringLiteral("output"))->toPlainText().toStdString(); }

  MemorySettingsStore store;
  NullTrace trace;
  testing::TempDir dir{"tbx-scanpage"};
  std::string profile;
  std::unique_ptr<PageServices> services;
  std::unique_ptr<CToolScan> page;
  std::vector<std::string> messages;
};

TEST_F(ScanPageTest, OpensWithDefaultsAndNeverStartsByItself) {
  Open();
  EXPECT_EQ(page->RunState.load(), Idle);
  EXPECT_EQ(Edit("timeout")->text(), QStringLiteral("300"));
  EXPECT_EQ(Edit("port1")->text(), QStringLiteral("1"));
  EXPECT_EQ(Edit("port2")->text(), QStringLiteral("127"));
  EXPECT_TRUE(Box("allIp")->isChecked());
  EXPECT_FALSE(Box("echo")->isChecked());
  EXPECT_FALSE(Box("scanPorts")->isChecked());
  EXPECT_FALSE(Edit("port1")->isEnabled());
  EXPECT_FALSE(Box("snmp")->isVisibleTo(page.get()));
  EXPECT_FALSE(page->ResultList()->isVisibleTo(page.get()));
  // The end's first two bytes follow the start's.
  Edit("start0")->setText(QStringLiteral("10"));
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("endPrefix0"))->text(), QStringLiteral("10"));
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(page->RunState.load(), Idle);
  EXPECT_EQ(page->Results().Size(), 0u);
}

TEST_F(ScanPageTest, LegacyProfileSetsTheBoxes) {
  Open("[Skylume]\nScanMask=517\nScanResolve=1\nScanSNMP=1\n");  // 0x205: DNS, FTP, HTTP
  EXPECT_TRUE(Box("dns")->isChecked());
  EXPECT_TRUE(Box("ftp")->isChecked());
  EXPECT_TRUE(Box("http")->isChecked());
  EXPECT_FALSE(Box("echo")->isChecked());
  EXPECT_FALSE(Box("allIp")->isChecked());
  EXPECT_TRUE(Box("resolve")->isChecked());
  EXPECT_TRUE(Box("snmp")->isChecked());
  EXPECT_EQ(page->OptionBits(), kScanDns | kScanFtp | kScanHttp);
}

TEST_F(ScanPageTest, ScanPortsRuleSwitchesTheBoxes) {
  Open();
  Box("scanPorts")->setChecked(true);
  EXPECT_FALSE(Box("echo")->isEnabled());
  EXPECT_FALSE(Box("allIp")->isEnabled());
  EXPECT_FALSE(Box("resolve")->isEnabled());
  EXPECT_TRUE(Edit("port1")->isEnabled());
  Box("scanPorts")->setChecked(false);
  EXPECT_TRUE(Box("echo")->isEnabled());
  EXPECT_FALSE(Edit("port2")->isEnabled());
}

TEST_F(ScanPageTest, BadRangesAreRefusedEvenWhileAScanRuns) {
  Open();
  struct Case {
    const char* what;
    std::array<const char*, 6> f;
    const char* message;
  };
  const Case cases[] = {
      {"reversed", {"127", "0", "0", "9", "0", "8"}, "ERROR!: Beginning Address must be less that the Ending Address!"},
      {"higher end, lower fourth byte", {"127", "0", "1", "200", "2", "10"},
       "ERROR!: Beginning Address must be less that the Ending Address!"},
      {"letters", {"127", "0", "x", "1", "0", "2"}, "Scan: Each address field takes a number from 0 to 255."},
  };
  for (const auto& c : cases) {
    messages.clear();
    SetRange(c.f[0], c.f[1], c.f[2], c.f[3], c.f[4], c.f[5]);
    Press();
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_EQ(messages[0], c.message) << c.what;
    EXPECT_EQ(page->RunState.load(), Idle) << c.what;
  }
  // While a scan runs, a bad range shows the message and does not ask for a stop.
  page->RunState = Running;
  messages.clear();
  SetRange("127", "0", "0", "9", "0", "8");
  Press();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(page->RunState.load(), Running);
  page->RunState = Idle;
  // Port mode with a bad port range.
  messages.clear();
  SetRange("127", "0", "0", "1", "0", "2");
  Box("scanPorts")->setChecked(true);
  Edit("port1")->setText(QStringLiteral("0"));
  Press();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Ports take numbers"), std::string::npos);
  EXPECT_EQ(page->RunState.load(), Idle);
  EXPECT_EQ(store.ReadIntSetting("Scan", "Port1", 9), 0) << "the ports are stored as typed";
}

// Enter in a field is the Start button: the same checks, clamps and stored settings, and while a scan
// runs a bad range still only shows its message.
TEST_F(ScanPageTest, EnterIsTheStartButton) {
  Open();
  // Shown and active, Enter comes as the page's shortcut; hidden, as a key event to the page.
  page->show();
  page->activateWindow();
  const bool active = QTest::qWaitForWindowActive(page.get());
  SetRange("127", "0", "0", "-3", "0", "1");
  Edit("timeout")->setText(QStringLiteral("50"));
  Edit("port1")->setText(QStringLiteral("7"));
  QTest::keyClick(Edit("timeout"), Qt::Key_Return);
  EXPECT_EQ(Edit("start3")->text(), QStringLiteral("0"));
  EXPECT_EQ(Edit("timeout")->text(), QStringLiteral("200"));
  EXPECT_EQ(store.ReadIntSetting("Scan", "Timeout", 0), 200);
  EXPECT_EQ(store.ReadIntSetting("Scan", "Port1", 0), 7);
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(ResultText(), "127.000.000.000\n127.000.000.001\n");

  page->RunState = Running;
  messages.clear();
  SetRange("127", "0", "0", "9", "0", "8");
  QTest::keyClick(Edit("end3"), Qt::Key_Enter);
  EXPECT_EQ(messages, std::vector<std::string>{"ERROR!: Beginning Address must be less that the Ending Address!"});
  EXPECT_EQ(page->RunState.load(), Running) << "no stop request";
  page->RunState = Idle;
  if (active) {
    page->hide();
    messages.clear();
    page->RunState = Running;
    QTest::keyClick(Edit("end3"), Qt::Key_Return);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(page->RunState.load(), Running) << "no stop request";
    page->RunState = Idle;
  }
}

TEST_F(ScanPageTest, LoopbackScanClampsListsAndReplacesLines) {
  Open();
  SetRange("127", "0", "0", "-3", "0", "3");
  Edit("timeout")->setText(QStringLiteral("50"));
  Press();
  // Clamped values and the time-out are shown back and stored.
  EXPECT_EQ(Edit("start3")->text(), QStringLiteral("0"));
  EXPECT_EQ(Edit("timeout")->text(), QStringLiteral("200"));
  EXPECT_EQ(store.ReadIntSetting("Scan", "Timeout", 0), 200);
  EXPECT_EQ(page->JobTitle, "Scan 127.0.0.0 - 127.0.0.3");
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(ResultText(), "127.000.000.000\n127.000.000.001\n127.000.000.002\n127.000.000.003\n");
  EXPECT_FALSE(page->ResultList()->isVisibleTo(page.get()));
  EXPECT_EQ(page->StatusLine()->text(), QStringLiteral("scan exit at 127.0.0.3"));
  // Again, over part of the range: the lines are replaced, not added.
  SetRange("127", "0", "0", "2", "0", "5");
  Press();
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(page->ResultList()->count(), 6);
  EXPECT_EQ(page->Results().Size(), 6u);
  // Clear empties both.
  page->findChild<QPushButton*>(QStringLiteral("clear"))->click();
  EXPECT_EQ(page->ResultList()->count(), 0);
  EXPECT_EQ(page->Results().Size(), 0u);
  EXPECT_EQ(ResultText(), "");
}

// Runs the calling (GUI) thread inside a namespace while the object lives: the page's workers are
// started from it and so live there too.
class InsideNamespace {
 public:
  explicit InsideNamespace(const testing::Netns& ns) {
    own_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = open(("/var/run/netns/" + ns.Name()).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = own_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
  }
  ~InsideNamespace() {
    if (own_ >= 0) {
      if (ok_) setns(own_, CLONE_NEWNET);
      close(own_);
    }
  }
  bool Ok() const { return ok_; }

 private:
  int own_ = -1;
  bool ok_ = false;
};

TEST_F(ScanPageTest, NamespaceNetworkScanStopAndPicture) {
  TRALBEX_REQUIRE_NETNS();
  TRALBEX_REQUIRE_PROGRAM("inetd");
  TRALBEX_REQUIRE_PROGRAM("named");
  testing::ScanNetwork net;
  ASSERT_TRUE(net.Ok()) << net.Error();
  services->rawSock = 0;  // the namespace lets every group use the ICMP datagram service
  InsideNamespace inside(net.Scanner());
  ASSERT_TRUE(inside.Ok());
  Open();
  SetRange("10", "79", "0", "1", "0", "254");
  for (const char* s : {"dns", "echo", "ftp", "pop3", "smtp", "time", "http", "imap4"}) Box(s)->setChecked(true);

  // A stop in the middle ends the scan within about one time-out.
  Edit("timeout")->setText(QStringLiteral("3000"));
  Press();
  EXPECT_TRUE(WaitFor([&] { return page->StartButton()->text() == QStringLiteral("&Stop"); }, 2000));
  WaitFor([] { return false; }, 400);
  const auto t0 = std::chrono::steady_clock::now();
  Press();
  ASSERT_TRUE(WaitEnded(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000 + 500));
  EXPECT_TRUE(WaitFor([&] { return page->StartButton()->text() == QStringLiteral("&Start"); }, 2000));

  // The whole /24.
  page->findChild<QPushButton*>(QStringLiteral("clear"))->click();
  Edit("timeout")->setText(QStringLiteral("300"));
  Press();
  ASSERT_TRUE(WaitEnded(30000));
  EXPECT_EQ(ResultText(),
            "010.079.000.001\n"
            "010.079.000.010 ECHO FTP POP3 SMTP TIME\n"
            "010.079.000.011 DNS HTTP IMAP4\n"
            "010.079.000.012\n"
            "010.079.000.015\n");
  EXPECT_EQ(page->StatusLine()->text(), QStringLiteral("scan exit at 10.79.0.254"));

  // The picture of the page after the scan, for looking at.
  const QString out = QDir(QString::fromLocal8Bit(qgetenv("TRALBEX_BIN_DIR"))).filePath(QStringLiteral("../screenshots"));
  QDir().mkpath(out);
  EXPECT_TRUE(page->grab().save(QDir(out).filePath(QStringLiteral("scan-after-scan.png"))));
}

}  // namespace
}  // namespace tralbex
