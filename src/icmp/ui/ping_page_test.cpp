// GUI tests of the Ping page and its animation, driven offscreen.
#include <gtest/gtest.h>

#include "gui/gui_test_util.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTemporaryDir>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QAction>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QtCharts/QChart>
#include <QtCharts/QScatterSeries>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/diag_app.h"
#include "app/preferences_dialog.h"
#include "app/print.h"
#include "app/settings_store_qt.h"
#include "app/report_list.h"
#include "app/tool_dlg.h"
#include "app/tool_sheet.h"
#include "icmp/echo.h"
#include "icmp/icmp_service.h"
#include "icmp/ui/ping_gfx.h"
#include "icmp/ui/ping_page.h"
#include "icmp/ui/round_trip_chart.h"
#include "charts/chart_theme.h"
#include "net/settings.h"
#include "net/texts.h"
#include "net/sinks.h"

namespace tralbex {
namespace {

using ::tralbex::testing::WaitFor;

class PingPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    services = std::make_unique<PageServices>(store);
    services->trace = &trace;
  }
  void TearDown() override {
    if (page) page->ShutdownWorkers();
    page.reset();
  }
  CToolPing* Open() {
    page = std::make_unique<CToolPing>(*services);
    page->resize(640, 420);
    page->EnsureInitialized();
    return page.get();
  }
  QSpinBox* Spin(const char* name) { return page->findChild<QSpinBox*>(QString::fromLatin1(name)); }
  QPushButton* Button(const char* name) { return page->findChild<QPushButton*>(QString::fromLatin1(name)); }
  void SetFields(int count, int delay, int size, int timeout) {
    Spin("count")->setValue(count);
    Spin("delay")->setValue(delay);
    Spin("size")->setValue(size);
    Spin("timeout")->setValue(timeout);
  }
  // Delivers a worker notification the way the worker's Send does (on the GUI thread).
  void Notify(unsigned msg, uintptr_t w, intptr_t l) { page->DispatchToolMessage(msg, w, l); }
  // Reports one echo as the worker would: NOTIFY1 before it, NOTIFY2 with the request after it.
  void Echo(const char* host, unsigned size, unsigned rtt, int result, int sequence, int received) {
    ProbeContext r;
    unsigned elapsed = rtt;
    int code = result;
    r.host = host;
    r.dataSize = size;
    r.elapsed = &elapsed;
    r.result = &code;
    Notify(WM_TOOL_NOTIFY1, reinterpret_cast<uintptr_t>(&r), 10 << 16);
    Notify(WM_TOOL_NOTIFY2, reinterpret_cast<uintptr_t>(&r), received << 16 | sequence);
  }

  MemorySettingsStore store;
  NullTrace trace;
  std::unique_ptr<PageServices> services;
  std::unique_ptr<CToolPing> page;
};

TEST_F(PingPageTest, OpensInReportViewWithStoredSettingsAndHistory) {
  store.WriteIntSetting("Ping", "PktSize", 300);
  store.WriteIntSetting("Ping", "PktCount", 7);
  store.WriteTextSetting("Ping", "Name0", "peer.test");
  store.WriteTextSetting("Ping", "Name1", "(stack)");
  store.WriteTextSetting("Ping", "Name2", "10.0.0.9");
  Open();
  EXPECT_TRUE(page->ReportView());
  EXPECT_TRUE(page->ReportList()->isVisibleTo(page.get()));
  EXPECT_FALSE(page->Output()->isVisibleTo(page.get()));
  EXPECT_EQ(Button("viewToggle")->text(), QStringLiteral("&List View"));
  EXPECT_EQ(Spin("size")->value(), 300);
  EXPECT_EQ(Spin("count")->value(), 7);
  EXPECT_EQ(Spin("timeout")->value(), 5000) << "default";
  EXPECT_EQ(Spin("delay")->value(), 1) << "default";
  ASSERT_EQ(page->HostCombo()->count(), 2);
  EXPECT_EQ(page->HostCombo()->itemText(1), QStringLiteral("10.0.0.9"));
  EXPECT_EQ(page->RunState.load(), Idle);
  EXPECT_EQ(page->Description, LoadText(1235));
  const char* titles[] = {"#", "IP address", "bytes", "ms", "Status"};
  ASSERT_EQ(page->ReportList()->ColumnCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(page->ReportList()->ColumnTitle(i), QString::fromLatin1(titles[i]));
  EXPECT_EQ(page->ReportList()->ColumnAlignment(3), Qt::AlignRight);
}

// The page (through the application's start-up) and tralbex-cli (through PingTransport, what
// cli_ping.cpp calls) pick the same transport for every machine-wide and user RawSock and every
// combination of what the system allows.
TEST(PingTransport, PageAndCliChooseAlike) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const char* machines[] = {nullptr, "[Settings]\nApplets=0\n", "[Settings]\nRawSock=0\n", "[Settings]\nRawSock=1\n",
                            "[Settings]\nRawSock=2\n"};
  const std::optional<int> users[] = {std::nullopt, 0, 1, 2};
  const IcmpAccess accesses[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  int n = 0;
  for (const char* machineText : machines) {
    for (const auto& user : users) {
      const QString path = dir.filePath(QStringLiteral("machine%1.ini").arg(++n));
      if (machineText) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(machineText);
      }
      MemorySettingsStore store;
      if (user) store.WriteIntSetting("Settings", "RawSock", *user);
      CDiagApp::Options options;
      options.settings = &store;
      options.machineSettingsPath = path;
      CDiagApp app(std::move(options));
      ASSERT_TRUE(app.StartUp({}));
      CToolPing page(app.Services());
      page.EnsureInitialized();
      const MachineSettings machine = ReadMachineSettings(path.toStdString());
      // Raw is preferred when the machine-wide value says so, else when the user chose it.
      const int preferred = machine.rawSock ? *machine.rawSock : user.value_or(0);
      for (const IcmpAccess& access : accesses) {
        page.SetIcmpAccessForTest(access);
        const IcmpTransport cli = PingTransport(machine, store, RawRequest::kSetting, access);
        const std::string what = std::string(machineText ? machineText : "(no machine file)") + " user " +
                                 (user ? std::to_string(*user) : "-") + " datagram " +
                                 std::to_string(access.datagram) + " raw " + std::to_string(access.raw);
        EXPECT_EQ(page.ChooseTransport(), cli) << what;
        IcmpTransport expected = IcmpTransport::kNone;
        if (preferred != 0 ? access.raw : access.datagram)
          expected = preferred != 0 ? IcmpTransport::kRaw : IcmpTransport::kDatagram;
        else if (preferred != 0 ? access.datagram : access.raw)
          expected = preferred != 0 ? IcmpTransport::kDatagram : IcmpTransport::kRaw;
        EXPECT_EQ(cli, expected) << what;
      }
      app.ShutDown(0);
    }
  }
}

TEST(PreferencesDialog, StoresTheUsersTransportUnlessTheMachineDecides) {
  MemorySettingsStore store;
  PageServices services(store);
  {
    CPreferencesDialog dialog(services, MachineSettings{}, IcmpAccess{false, true});
    EXPECT_EQ(dialog.ChosenRawSock(), 0);
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("access"))->text().contains(QStringLiteral("datagram sockets not allowed")));
    dialog.findChild<QRadioButton*>(QStringLiteral("rawSock1"))->click();
    dialog.accept();
    EXPECT_EQ(store.ReadIntSetting("Settings", "RawSock", -1), 1);
    EXPECT_EQ(services.rawSock, 1) << "the tools use it from their next start";
  }
  {
    MachineSettings machine;
    machine.present = true;
    machine.rawSock = 0;
    CPreferencesDialog dialog(services, machine, IcmpAccess{true, true});
    EXPECT_EQ(dialog.ChosenRawSock(), 0) << "the machine-wide value is shown";
    EXPECT_FALSE(dialog.findChild<QRadioButton*>(QStringLiteral("rawSock2"))->isEnabled());
    EXPECT_NE(dialog.findChild<QLabel*>(QStringLiteral("machineWide")), nullptr);
    dialog.accept();
    EXPECT_EQ(store.ReadIntSetting("Settings", "RawSock", -1), 1) << "the user's value is left alone";
  }
  // The main window offers it in the File menu.
  CToolDlg window(services, {});
  QAction* action = window.Action(kCmdPreferences);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), QStringLiteral("Pr&eferences..."));
}

TEST_F(PingPageTest, WithoutAnyTransportNothingStartsAndOneMessageSaysWhy) {
  Open();
  page->SetIcmpAccessForTest(IcmpAccess{false, false});
  page->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
  page->StartButton()->click();
  EXPECT_EQ(page->RunState.load(), Idle);
  EXPECT_EQ(page->StartButton()->text(), QStringLiteral("&Start"));
  const QString status = page->StatusLine()->text();
  for (const char* part : {"net.ipv4.ping_group_range", "setcap cap_net_raw+ep", "root", "Preferences"})
    EXPECT_TRUE(status.contains(QString::fromLatin1(part))) << part << "\n" << status.toStdString();
  EXPECT_TRUE(page->Output()->toPlainText().contains(status)) << "the page shows it too";
  EXPECT_FALSE(page->Output()->toPlainText().contains(QStringLiteral("Start time")));
  EXPECT_EQ(page->ReportList()->ItemCount(), 0);
}

TEST_F(PingPageTest, ClampsAreShownBackAndStored) {
  struct Case {
    const char* what;
    int in[4];   // count, delay, size, timeout
    int out[4];
  };
  const Case cases[] = {
      {"count 0 and delay 0", {0, 0, 1000, 5000}, {32767, 1, 256, 5000}},
      {"count 1000 keeps delay 0", {1000, 0, 64, 5000}, {1000, 0, 64, 5000}},
      {"count 1001 forces delay 1", {1001, 0, 64, 5000}, {1001, 1, 64, 5000}},
      {"size 10", {3, 1, 10, 5000}, {3, 1, 56, 5000}},
      {"size 20000", {3, 1, 20000, 5000}, {3, 1, 16383, 5000}},
      {"timeout 100", {3, 1, 64, 100}, {3, 1, 64, 500}},
  };
  Open();
  for (const auto& c : cases) {
    SetFields(c.in[0], c.in[1], c.in[2], c.in[3]);
    page->HostCombo()->setEditText(QString());  // nothing starts, the clamps still apply
    page->PressStart();
    EXPECT_EQ(Spin("count")->value(), c.out[0]) << c.what;
    EXPECT_EQ(Spin("delay")->value(), c.out[1]) << c.what;
    EXPECT_EQ(Spin("size")->value(), c.out[2]) << c.what;
    EXPECT_EQ(Spin("timeout")->value(), c.out[3]) << c.what;
    EXPECT_EQ(store.ReadIntSetting("Ping", "PktCount", -1), c.out[0]) << c.what;
    EXPECT_EQ(store.ReadIntSetting("Ping", "Delay", -1), c.out[1]) << c.what;
    EXPECT_EQ(store.ReadIntSetting("Ping", "PktSize", -1), c.out[2]) << c.what;
    EXPECT_EQ(store.ReadIntSetting("Ping", "Timeout", -1), c.out[3]) << c.what;
    EXPECT_EQ(page->RunState.load(), Idle) << c.what;
    EXPECT_EQ(page->Output()->toPlainText(), QString()) << c.what;
  }
  // A raised value is said in the status line, not only shown back.
  SetFields(3, 1, 50, 5000);
  page->StatusLine()->clear();
  page->PressStart();
  EXPECT_EQ(page->StatusLine()->text(), QStringLiteral("Size 50 raised to 56"));
  SetFields(3, 1, 10, 100);
  page->PressStart();
  EXPECT_EQ(page->StatusLine()->text(), QStringLiteral("Size 10 raised to 56; Timeout 100 raised to 500"));
  page->StatusLine()->clear();
  page->PressStart();
  EXPECT_EQ(page->StatusLine()->text(), QString()) << "nothing changed, nothing said";
  // "0.0.0.0" is no host either.
  page->HostCombo()->setEditText(QStringLiteral("0.0.0.0"));
  page->PressStart();
  EXPECT_EQ(page->RunState.load(), Idle);
  EXPECT_EQ(page->HostCombo()->count(), 0) << "nothing saved in the history";
}

TEST_F(PingPageTest, ViewToggleAndPrintSource) {
  Open();
  EXPECT_EQ(page->GetPrintSource().list, page->ReportList());
  Button("viewToggle")->click();
  EXPECT_FALSE(page->ReportView());
  EXPECT_TRUE(page->Output()->isVisibleTo(page.get()));
  EXPECT_FALSE(page->ReportList()->isVisibleTo(page.get()));
  EXPECT_EQ(Button("viewToggle")->text(), QStringLiteral("&Report View"));
  EXPECT_EQ(page->GetPrintSource().text, page->Output());
  EXPECT_EQ(page->GetPrintSource().list, nullptr);
  Button("viewToggle")->click();
  EXPECT_TRUE(page->ReportView());
  EXPECT_EQ(Button("viewToggle")->text(), QStringLiteral("&List View"));
}

TEST_F(PingPageTest, OneRowPerEchoWithGroupedNumbersAndStatus) {
  Open();
  Notify(WM_TOOL_NOTIFY0, 0, 0);
  Echo("peer.test", 16383, 1234, 0, 1, 1);
  Echo("peer.test", 56, 0, 11010, 2, 1);
  Echo("peer.test", 56, 0, 12, 3, 1);
  Echo("peer.test", 56, 0, -1, 4, 1);
  Echo("peer.test", 56, 0, 10013, 5, 1);
  CFListCtrl* list = page->ReportList();
  ASSERT_EQ(list->ItemCount(), 5);
  const char* rows[][5] = {
      {"1", "peer.test", "16,383", "1,234", "Success"},
      {"2", "peer.test", "56", "0.00", "Failure - Timed Out"},
      {"3", "peer.test", "56", "0.00", "Failure - 12"},
      {"4", "peer.test", "56", "0.00", "Failure - -1"},
      {"5", "peer.test", "56", "0.00", "Failure - WSAEACCES"},
  };
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) EXPECT_EQ(list->ItemText(r, c), QString::fromLatin1(rows[r][c])) << r << "," << c;
  }
  EXPECT_EQ(page->LastEchoOk, 0);
  // The end of the run: the remote computer shows the last outcome and the End line is written.
  Notify(WM_TOOL_NOTIFY0, 255, 1 << 16 | 5);
  EXPECT_EQ(page->Animation()->Result(), 0);
  EXPECT_TRUE(page->Output()->toPlainText().startsWith(QStringLiteral("End time ")));
  // Clear empties both views.
  page->findChild<QPushButton*>(QStringLiteral("clear"))->click();
  EXPECT_EQ(list->ItemCount(), 0);
  EXPECT_EQ(page->Output()->toPlainText(), QString());
}

TEST_F(PingPageTest, DoubleClickOnARowWritesMailToItsHost) {
  std::vector<QString> opened;
  SetUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  Open();
  page->show();
  Echo("postmaster.test", 56, 3, 0, 1, 1);
  CFListCtrl* list = page->ReportList();
  QRect rect = list->visualItemRect(list->topLevelItem(0));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  SetUrlOpener(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QStringLiteral("mailto:postmaster.test"));
}

// A real run: wherever the test runs, 127.0.0.1 is the only target. Whether the echoes come back
// depends on what the system allows here; the rows, the lines and the captions do not.
TEST_F(PingPageTest, RunAndStopCaptionsAndRows) {
  Open();
  page->show();
  QPushButton* start = page->StartButton();
  EXPECT_EQ(start->text(), QStringLiteral("&Start"));
  SetFields(3, 0, 20, 500);
  page->HostCombo()->setEditText(QStringLiteral("http://127.0.0.1/index.html"));
  start->click();
  EXPECT_EQ(page->JobTitle, "Ping 127.0.0.1");
  ASSERT_TRUE(WaitFor([&] { return page->RunState.load() == Idle && start->text() == QStringLiteral("&Start"); }));
  ASSERT_EQ(page->ReportList()->ItemCount(), 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(page->ReportList()->ItemText(r, 1), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(page->ReportList()->ItemText(r, 2), QStringLiteral("56"));
  }
  const QString text = page->Output()->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Ping 127.0.0.1 3/500/56/0; Start time "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("3 packets sent; "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("End time "))) << text.toStdString();
  // The status sink is queued to the GUI thread; its last text may land just after the Idle state.
  EXPECT_TRUE(WaitFor([&] { return page->StatusLine()->text().startsWith(QStringLiteral("3 packets sent; ")); }))
      << page->StatusLine()->text().toStdString();
  EXPECT_EQ(page->HostCombo()->itemText(0), QStringLiteral("127.0.0.1")) << "the cleaned host is remembered";
  EXPECT_EQ(store.ReadTextSetting("Ping", "Name0", ""), "127.0.0.1");
  if (const char* dir = std::getenv("TRALBEX_SCREENSHOTS")) {
    page->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("ping_page_run.png")));
    Button("viewToggle")->click();
    page->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("ping_page_run_text.png")));
    Button("viewToggle")->click();
  }

  // A long run: Start reads Stop while it runs, and a second press ends it within about a second.
  SetFields(10, 1, 56, 500);
  start->click();
  ASSERT_TRUE(WaitFor([&] { return start->text() == QStringLiteral("&Stop"); }));
  ASSERT_TRUE(WaitFor([&] { return page->ReportList()->ItemCount() >= 1; }));
  QElapsedTimer stopped;
  stopped.start();
  start->click();
  ASSERT_TRUE(WaitFor([&] { return start->text() == QStringLiteral("&Start"); }, 3000));
  EXPECT_LT(stopped.elapsed(), 1600);
  EXPECT_EQ(page->RunState.load(), Idle);
  EXPECT_LT(page->ReportList()->ItemCount(), 10);
}

TEST_F(PingPageTest, UnresolvableHostLeavesTheCaption) {
  Open();
  page->HostCombo()->setEditText(QStringLiteral("255.255.255.255"));
  page->StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return page->RunState.load() == Idle; }));
  ASSERT_TRUE(WaitFor([&] { return page->StatusLine()->text() == QStringLiteral("Invalid Address 255.255.255.255"); }));
  EXPECT_EQ(page->StartButton()->text(), QStringLiteral("&Start"));
  EXPECT_EQ(page->ReportList()->ItemCount(), 0);
}

TEST_F(PingPageTest, PrintAndCopyGoThroughTheMainWindow) {
  CToolDlg dlg(*services, {{3, CreatePingPage}});
  dlg.show();
  auto* ping = qobject_cast<CToolPing*>(dlg.Sheet()->PageAt(3));
  ASSERT_NE(ping, nullptr);
  ping->EnsureInitialized();
  auto echo = [&](const char* host, int result, int sequence) {
    ProbeContext r;
    unsigned elapsed = 7;
    int code = result;
    r.host = host;
    r.dataSize = 56;
    r.elapsed = &elapsed;
    r.result = &code;
    ping->DispatchToolMessage(WM_TOOL_NOTIFY2, reinterpret_cast<uintptr_t>(&r), sequence);
  };
  ping->JobTitle = "Ping peer.test";
  echo("peer.test", 0, 1);
  echo("peer.test", 11010, 2);

  // Copy takes the selected rows of the report view.
  CFListCtrl* list = ping->ReportList();
  list->SelectRow(1);
  dlg.activateWindow();
  list->setFocus();
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == list; }, 2000));
  ASSERT_TRUE(dlg.CopyEnabled());
  dlg.OnCopy();
  // Under the column titles, as the report list copies rows.
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("#\tIP address\tbytes\tms\tStatus\t\r\n2\tpeer.test\t56\t7.00\tFailure - Timed Out\t\r\n"));

  // Print writes the report list (or, in text view, the output) under the job's heading.
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("ping.pdf"));
  ASSERT_TRUE(dlg.PrintEnabled());
  ASSERT_EQ(PrintPageToPdf(ping, pdf), PrintStatus::Done);
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!text.waitForFinished(10000) || text.exitStatus() != QProcess::NormalExit) GTEST_SKIP() << "no pdftotext";
  const QString printed = QString::fromUtf8(text.readAllStandardOutput());
  EXPECT_TRUE(printed.contains(QStringLiteral("Ping peer.test"))) << printed.toStdString();
  EXPECT_TRUE(printed.contains(QStringLiteral("Failure - Timed Out"))) << printed.toStdString();
  dlg.Sheet()->ShutdownPages();
}

// ---- The animation --------------------------------------------------------------------------------------

TEST(PingGfx, SparkPaceBlinkAndReturn) {
  CPingGfx gfx;
  EXPECT_EQ(gfx.Result(), -1);
  // First echo of a run: result unknown, slowest 10 gives the 5 ms minimum.
  gfx.BeginEcho(10);
  EXPECT_EQ(gfx.TimerInterval(), 5);
  gfx.EndEcho(false);
  EXPECT_FALSE(gfx.Animating());
  EXPECT_EQ(gfx.Result(), 0);
  EXPECT_EQ(gfx.SparkX(), -1) << "a failed echo has no reply run";
  // After a failed echo the spark crawls.
  gfx.BeginEcho(4000);
  EXPECT_EQ(gfx.TimerInterval(), 100);
  gfx.EndEcho(true);
  EXPECT_EQ(gfx.Result(), 1);
  // After a success the pace follows the slowest round trip (read as 16 bits).
  gfx.BeginEcho(4000);
  EXPECT_EQ(gfx.TimerInterval(), 200);
  gfx.EndEcho(true);
  gfx.BeginEcho(65536 + 2000);
  EXPECT_EQ(gfx.TimerInterval(), 100);
  gfx.EndEcho(true);

  // A late reply: the spark reaches the remote computer after 24 steps and then blinks there.
  gfx.BeginEcho(10);
  std::vector<int> xs;
  ASSERT_TRUE(WaitFor([&] {
    xs.push_back(gfx.SparkX());
    if (gfx.Step() == 12 && std::getenv("TRALBEX_SCREENSHOTS"))
      gfx.grab().save(QDir(QString::fromLocal8Bit(std::getenv("TRALBEX_SCREENSHOTS"))).filePath("ping_spark.png"));
    return gfx.Step() >= 30;
  }));
  EXPECT_TRUE(gfx.Animating());
  bool sawEnd = false, sawBlinkOff = false;
  for (int x : xs) {
    EXPECT_LE(x, CPingGfx::kSparkEndX);
    if (x == CPingGfx::kSparkEndX) sawEnd = true;
    if (sawEnd && x == -1) sawBlinkOff = true;
  }
  EXPECT_TRUE(sawEnd);
  EXPECT_TRUE(sawBlinkOff) << "the spark blinks at the remote computer";
  // The reply: forward to the end (nothing left) and back in 4-pixel steps, then the base picture.
  const int before = gfx.FramesComposed();
  gfx.EndEcho(true);
  EXPECT_EQ(gfx.FramesComposed() - before, 12) << "48 pixels back at 4 per frame";
  EXPECT_EQ(gfx.SparkX(), -1);
  gfx.Reset();
  EXPECT_EQ(gfx.Result(), -1);
}

TEST(PingGfx, CableStandsOutOnADarkTheme) {
  for (bool dark : {false, true}) {
    CPingGfx gfx(nullptr, 2);
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(32, 32, 32) : QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, dark ? QColor(224, 224, 224) : QColor(0, 0, 0));
    gfx.setPalette(palette);
    const QImage image = gfx.grab().toImage();
    if (const char* dir = std::getenv("TRALBEX_SCREENSHOTS"); dir && dark) {
      QImage shown(image.size(), QImage::Format_ARGB32);
      shown.fill(palette.color(QPalette::Window));
      QPainter(&shown).drawImage(0, 0, image);
      shown.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("ping_gfx_dark.png")));
    }
    // The middle piece of the cable: a horizontal line 28 units down, between the two computers.
    const QColor cable = image.pixelColor(39 * 2, 28 * 2);
    EXPECT_GT(cable.alpha(), 128) << "dark " << dark;
    EXPECT_GT(std::abs(cable.lightness() - palette.color(QPalette::Window).lightness()), 100)
        << "dark " << dark << ": cable lightness " << cable.lightness();
  }
}

TEST(PingGfx, RemoteComputerShowsTheState) {
  CPingGfx gfx(nullptr, 1);
  auto remote = [&] { return gfx.grab().toImage().copy(52, 0, 26, 31); };
  const QImage unknown = remote();
  gfx.ShowResult(false);
  const QImage failed = remote();
  gfx.ShowResult(true);
  const QImage ok = remote();
  EXPECT_NE(unknown, failed);
  EXPECT_NE(failed, ok);
  EXPECT_NE(unknown, ok);
  // The failed screen carries red.
  bool red = false;
  for (int y = 0; y < failed.height() && !red; ++y)
    for (int x = 0; x < failed.width() && !red; ++x) {
      QColor c = failed.pixelColor(x, y);
      red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }
  EXPECT_TRUE(red);
  for (int i = 0; i < CPingGfx::kPictureCount; ++i) {
    QImage picture = CPingGfx::PictureImage(i);
    EXPECT_EQ(picture.size(), QSize(26, 31)) << i;
    EXPECT_NE(picture.pixelColor(13, 28).alpha() + picture.pixelColor(3, 25).alpha() +
                  picture.pixelColor(13, 10).alpha(),
              0)
        << "picture " << i << " is drawn";
  }
}

// The picture of the page after a run whose last echo failed (written when TRALBEX_SCREENSHOTS names a
// folder, for a person to look at).
TEST_F(PingPageTest, PictureAfterARunWithOneFailure) {
  Open();
  page->show();
  page->HostCombo()->setEditText(QStringLiteral("peer.test"));
  page->StatusLine()->setText(QStringLiteral(
      "3 packets sent; 2 packets received; 33% lost.  Round trip times (ms): Minimum: 20, Maximum: 21, Average: 20"));
  Notify(WM_TOOL_NOTIFY0, 0, 0);
  Echo("peer.test", 56, 20, 0, 1, 1);
  Echo("peer.test", 56, 21, 0, 2, 2);
  Echo("peer.test", 56, 0, 11010, 3, 2);
  Notify(WM_TOOL_NOTIFY0, 255, 2 << 16 | 3);
  EXPECT_EQ(page->Animation()->Result(), 0);
  QImage shot = page->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  if (const char* dir = std::getenv("TRALBEX_SCREENSHOTS")) {
    EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("ping_page.png"))));
  }
}

// The chart after 50 echoes, two of them lost, delivered as the worker delivers them; in a light and a
// dark palette (the Fusion style, as a dark desktop gives it), in the main window at 1024x600.
TEST_F(PingPageTest, ChartOfFiftyEchoesWithTwoLostInLightAndDarkPalettes) {
  const QPalette original = QApplication::palette();
  const QString originalStyle = QApplication::style()->name();
  struct Look {
    const char* name;
    bool dark;
  };
  for (const Look look : {Look{"light", false}, Look{"dark", true}}) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::style()->standardPalette();
    if (look.dark) {
      palette.setColor(QPalette::Window, QColor(45, 45, 48));
      palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
      palette.setColor(QPalette::Base, QColor(30, 30, 32));
      palette.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
      palette.setColor(QPalette::Text, QColor(230, 230, 230));
      palette.setColor(QPalette::Button, QColor(55, 55, 58));
      palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
      palette.setColor(QPalette::Highlight, QColor(38, 110, 190));
      palette.setColor(QPalette::HighlightedText, Qt::white);
    }
    QApplication::setPalette(palette);

    CToolDlg dlg(*services, {{3, CreatePingPage}});
    dlg.resize(1024, 600);
    dlg.show();
    auto* ping = qobject_cast<CToolPing*>(dlg.Sheet()->PageAt(3));
    ASSERT_NE(ping, nullptr);
    ping->EnsureInitialized();
    ping->HostCombo()->setEditText(QStringLiteral("10.77.0.2"));
    ping->DispatchToolMessage(WM_TOOL_NOTIFY0, 0, 0);
    // A LAN: 40 .. 89 µs, with a slow one of 1.5 ms; echoes 17 and 33 get no answer.
    unsigned received = 0;
    double slowest = 0;
    for (unsigned seq = 1; seq <= 50; ++seq) {
      const bool lost = seq == 17 || seq == 33;
      uint64_t micros = lost ? 0 : (seq == 40 ? 1500 : 40 + seq);
      int code = lost ? 11010 : 0;
      if (!lost) {
        ++received;
        slowest = std::max(slowest, micros / 1000.0);
      }
      ProbeContext r;
      unsigned ms = static_cast<unsigned>(micros / 1000);
      r.host = "10.77.0.2";
      r.dataSize = 56;
      r.elapsed = &ms;
      r.elapsedMicros = &micros;
      r.result = &code;
      // Only the outcome: the spark's flight before each echo (NOTIFY1) takes its own time.
      ping->DispatchToolMessage(WM_TOOL_NOTIFY2, reinterpret_cast<uintptr_t>(&r), received << 16 | seq);
    }
    ping->StatusLine()->setText(QStringLiteral("50 packets sent; 48 packets received; 4% lost.  Round trip times "
                                               "(ms): Minimum: 0.04, Maximum: 1.50, Average: 0.09, Jitter: 0.21"));
    ping->DispatchToolMessage(WM_TOOL_NOTIFY0, 255, 48 << 16 | 50);

    CRoundTripChart* chart = ping->Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible()) << "the chart stands beside the table";
    EXPECT_TRUE(ping->ReportList()->isVisible()) << "the table stays";
    const QList<QPointF> points = chart->RoundTrips();
    ASSERT_EQ(points.size(), 48);
    EXPECT_EQ(points[0], QPointF(1, 0.041));
    EXPECT_EQ(points[15], QPointF(16, 0.056));
    EXPECT_EQ(points[16], QPointF(18, 0.058)) << "echo 17 is not a round trip";
    EXPECT_EQ(points[37], QPointF(40, 1.5));
    EXPECT_EQ(chart->LostEchoes(), (std::vector<unsigned>{17, 33}));
    EXPECT_GE(chart->TopMs(), slowest);
    EXPECT_LE(chart->TopMs(), 2 * slowest) << "the slowest echo does not sit at the bottom of the plot";
    // Lost echoes are marks of their own along the top edge, in the failure colour.
    const QList<QPointF> marks = chart->LostMarks()->points();
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[0], QPointF(17, chart->LostMarkMs()));
    EXPECT_EQ(marks[1], QPointF(33, chart->LostMarkMs()));
    EXPECT_GT(chart->LostMarkMs(), slowest) << "above every round trip";
    const QPalette shown = chart->palette();
    EXPECT_EQ(chart->LostMarks()->color(), ChartFailureColor(shown));
    EXPECT_GT(std::abs(ChartFailureColor(shown).lightness() - shown.color(QPalette::Base).lightness()), 60);
    // The chart is drawn in the page's palette, not black on white.
    EXPECT_EQ(chart->chart()->backgroundBrush().color(), shown.color(QPalette::Window)) << look.name;
    EXPECT_EQ(chart->chart()->plotAreaBackgroundBrush().color(), shown.color(QPalette::Base)) << look.name;
    EXPECT_EQ(shown.color(QPalette::Base).lightness() < 128, look.dark);

    // The rows show the same times as the lines: two decimals below 10 ms.
    EXPECT_EQ(ping->ReportList()->ItemText(0, 3), QStringLiteral("0.04"));
    EXPECT_EQ(ping->ReportList()->ItemText(39, 3), QStringLiteral("1.50"));
    EXPECT_EQ(ping->ReportList()->ItemText(16, 4), QStringLiteral("Failure - Timed Out"));

    QTest::qWait(50);
    const QImage shot = dlg.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const char* dir = std::getenv("TRALBEX_SCREENSHOTS")) {
      const QString name = QStringLiteral("ping_chart_%1.png").arg(QString::fromLatin1(look.name));
      EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(name)));
    }
    dlg.close();

    // Start and Clear begin a new chart.
    ping->findChild<QPushButton*>(QStringLiteral("clear"))->click();
    EXPECT_TRUE(chart->RoundTrips().isEmpty());
    EXPECT_TRUE(chart->LostEchoes().empty());
    EXPECT_TRUE(chart->LostMarks()->points().isEmpty());
  }
  QApplication::setStyle(originalStyle);
  QApplication::setPalette(original);
}

}  // namespace
}  // namespace tralbex
