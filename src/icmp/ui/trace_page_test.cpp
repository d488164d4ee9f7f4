// GUI tests of the TraceRoute page and its hop graph, driven by a scripted echo service.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "gui/gui_test_util.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QtCharts/QChart>
#include <QTest>
#include <QCheckBox>
#include <QDir>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "app/appearance.h"
#include "app/report_list.h"
#include "app/tool_page.h"
#include "icmp/scripted_trace_service.h"
#include "icmp/ui/trace_bars.h"
#include "icmp/ui/trace_gfx.h"
#include "icmp/ui/trace_page.h"
#include "net/settings.h"

namespace tralbex {
namespace {

uint32_t Ip(const char* text) { return inet_addr(text); }

using Answer = testing::ScriptedAnswer;

// Routers 10.9.N.1 for hops 1 .. hops-1, the destination 10.9.9.2 at `hops`; `silent` never answers.
std::function<Answer(int)> Route(int hops, int silent = 0) {
  return [hops, silent](int ttl) -> Answer {
    static const char* routers[] = {"10.9.1.1", "10.9.2.1", "10.9.3.1", "10.9.4.1", "10.9.5.1",
                                    "10.9.6.1", "10.9.7.1", "10.9.8.1", "10.9.10.1", "10.9.11.1"};
    if (ttl == silent && ttl != 0) return {false, 11010};
    if (ttl == 0 || ttl >= hops) return {true, 0, "10.9.9.2", 4};
    return {true, 11013, routers[ttl - 1], 2L * ttl};
  };
}

using ::tralbex::testing::WaitFor;

class TracePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = std::make_unique<CToolTrace>(services);
    page->resize(820, 520);
    page->EnsureInitialized();
    page->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    page->ShutdownWorkers();
    page.reset();
  }

  // Starts a trace to host over `script` and waits until the page is idle again.
  void RunTrace(const QString& host, std::function<Answer(int)> script) {
    service = std::make_unique<testing::ScriptedTraceService>();
    service->script = [script = std::move(script)](int ttl, int) { return script(ttl); };
    page->SetEchoServiceForTest(service.get());
    page->HostCombo()->setEditText(host);
    page->PressStart();
    ASSERT_TRUE(WaitFor([&] { return page->RunState.load() == Idle; }));
    QCoreApplication::processEvents();
  }

  template <typename T>
  T* Child(const char* name) {
    return page->findChild<T*>(QString::fromLatin1(name));
  }
  QString Cell(int row, int column) { return page->Report()->ItemText(row, column); }

  MemorySettingsStore settings;
  PageServices services{settings};
  std::unique_ptr<CToolTrace> page;
  std::unique_ptr<testing::ScriptedTraceService> service;
};

TEST_F(TracePageTest, DefaultsAndTheReportViewFirst) {
  EXPECT_EQ(Child<QLineEdit>("maxHops")->text(), QStringLiteral("32"));
  EXPECT_EQ(Child<QSpinBox>("timeout")->value(), 5000);
  EXPECT_EQ(Child<QSpinBox>("timeout")->maximum(), 32767);
  EXPECT_TRUE(Child<QCheckBox>("resolve")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>("mapResults")->isHidden());
  EXPECT_TRUE(Child<QCheckBox>("setDependencies")->isHidden());
  EXPECT_TRUE(page->ReportShown());
  EXPECT_FALSE(page->Report()->isHidden());
  EXPECT_TRUE(page->Output()->isHidden());
  auto* toggle = Child<QPushButton>("viewToggle");
  EXPECT_EQ(toggle->text(), QStringLiteral("&List View"));
  const char* titles[] = {"Hop", "Avg", "Diff", "Address", "Host Name", "Status",
                          "Sent", "Lost", "Best", "Worst", "Dev"};
  ASSERT_EQ(page->Report()->ColumnCount(), 11);
  for (int c = 0; c < 11; ++c) EXPECT_EQ(page->Report()->ColumnTitle(c), QString::fromLatin1(titles[c]));
  EXPECT_EQ(page->Report()->ColumnAlignment(0), Qt::AlignRight);
  toggle->click();
  EXPECT_EQ(toggle->text(), QStringLiteral("&Report View"));
  EXPECT_FALSE(page->Output()->isHidden());
  EXPECT_TRUE(page->Report()->isHidden());
  EXPECT_EQ(page->GetPrintSource().text, page->Output());
  EXPECT_EQ(page->Description, "Trace the path through the network to a host or network device.");
}

TEST_F(TracePageTest, ClampsAreShownBackAndStored) {
  struct Case {
    const char* hops;
    int timeout;
    const char* shownHops;
    int shownTimeout;
  } cases[] = {
      {"2", 100, "5", 900},
      {"", 0, "5", 900},
      {"12", 2500, "12", 2500},
  };
  for (const auto& c : cases) {
    Child<QLineEdit>("maxHops")->setText(QString::fromLatin1(c.hops));
    Child<QSpinBox>("timeout")->setValue(c.timeout);
    RunTrace(QStringLiteral("10.9.9.2"), Route(3));
    EXPECT_EQ(Child<QLineEdit>("maxHops")->text(), QString::fromLatin1(c.shownHops)) << c.hops;
    EXPECT_EQ(Child<QSpinBox>("timeout")->value(), c.shownTimeout) << c.timeout;
    EXPECT_EQ(settings.ReadIntSetting("Trace", "MaxHopCount", -1), QString::fromLatin1(c.shownHops).toInt());
    EXPECT_EQ(settings.ReadIntSetting("Trace", "Timeout", -1), c.shownTimeout);
    ASSERT_FALSE(service->timeouts.empty());
    EXPECT_EQ(service->timeouts.front(), static_cast<unsigned>(c.shownTimeout));
  }
  EXPECT_EQ(settings.ReadTextSetting("Trace", "Name0", ""), "10.9.9.2");
  EXPECT_EQ(page->JobTitle, "TraceRoute 10.9.9.2");
}

TEST_F(TracePageTest, RaisedValuesAreSaidInTheStatusLine) {
  struct Case {
    const char* hops;
    int timeout;
    const char* said;
  } cases[] = {
      {"2", 100, "Maximum Hopcount 2 raised to 5; Timeout 100 raised to 900"},
      {"12", 800, "Timeout 800 raised to 900"},
      {"300", 2500, "Maximum Hopcount 300 lowered to 255"},
      {"12", 2500, ""},
  };
  for (const auto& c : cases) {
    page->StatusLine()->clear();
    Child<QLineEdit>("maxHops")->setText(QString::fromLatin1(c.hops));
    Child<QSpinBox>("timeout")->setValue(c.timeout);
    RunTrace(QStringLiteral("10.9.9.2"), Route(3));
    EXPECT_EQ(page->StatusLine()->text(), QString::fromLatin1(c.said)) << c.hops << " " << c.timeout;
  }
}

TEST_F(TracePageTest, DoubleClickOnARowOpensNoMail) {
  std::vector<QString> opened;
  SetUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  RunTrace(QStringLiteral("10.9.9.2"), Route(3));
  CFListCtrl* report = page->Report();
  ASSERT_GE(report->ItemCount(), 1);
  QRect rect = report->visualItemRect(report->topLevelItem(0));
  QTest::mouseDClick(report->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  SetUrlOpener(nullptr);
  EXPECT_TRUE(opened.empty()) << opened.front().toStdString();
}

TEST_F(TracePageTest, HeaderRowSpansTheTable) {
  page->resize(1000, 520);
  QCoreApplication::processEvents();
  RunTrace(QStringLiteral("10.9.9.2"), Route(4, 2));
  QHeaderView* header = page->Report()->header();
  EXPECT_GE(header->length(), page->Report()->viewport()->width());
  if (const char* dir = std::getenv("TRALBEX_SCREENSHOTS"))
    page->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("trace_page.png")));
}

TEST_F(TracePageTest, RowsForAnsweredHopsAndTheSilentOne) {
  Child<QCheckBox>("resolve")->setChecked(false);
  RunTrace(QStringLiteral("10.9.9.2"), Route(4, 2));
  CFListCtrl* report = page->Report();
  ASSERT_EQ(report->ItemCount(), 4);
  EXPECT_EQ(report->header()->sectionSize(CToolTrace::kColHostName), 0);
  struct Row {
    const char *hop, *avg, *diff, *address, *status;
  } rows[] = {
      {"1", "2.00", "2.00", "10.9.1.1", ""},
      {"2", "", "", "", "Timed out"},
      {"3", "6.00", "4.00", "10.9.3.1", ""},
      {"4", "4.00", "-2.00", "10.9.9.2", ""},
  };
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Cell(r, 0), QString::fromLatin1(rows[r].hop)) << r;
    EXPECT_EQ(Cell(r, 1), QString::fromLatin1(rows[r].avg)) << r;
    EXPECT_EQ(Cell(r, 2), QString::fromLatin1(rows[r].diff)) << r;
    EXPECT_EQ(Cell(r, 3), QString::fromLatin1(rows[r].address)) << r;
    EXPECT_EQ(Cell(r, 5), QString::fromLatin1(rows[r].status)) << r;
  }
  EXPECT_EQ(settings.ReadIntSetting("Trace", "ResolveName", -1), 0);
  const QString text = page->Output()->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Trace 10.9.9.2; Start time "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" 2\t*\t*\tTimed out"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\nEnd time "))) << text.toStdString();
  EXPECT_EQ(page->StartButton()->text(), QStringLiteral("&Start"));

  // The graph: the local computer, three routers (the second silent), the destination reached.
  CTraceGfx* g = page->Graph();
  EXPECT_EQ(g->HopCount(), 5);
  EXPECT_EQ(g->Finished(), 1);
  using C = CTraceGfx::Cell;
  EXPECT_EQ(g->CellAt(0), (C{CTraceGfx::kLineStart, CTraceGfx::kComputer}));
  EXPECT_EQ(g->CellAt(1), (C{CTraceGfx::kLineThrough, CTraceGfx::kRouter}));
  EXPECT_EQ(g->CellAt(2), (C{CTraceGfx::kLineThrough, CTraceGfx::kRouterSilent}));
  EXPECT_EQ(g->CellAt(3), (C{CTraceGfx::kLineThrough, CTraceGfx::kRouter}));
  EXPECT_EQ(g->CellAt(4), (C{CTraceGfx::kLineEnd, CTraceGfx::kComputer}));
  EXPECT_EQ(g->HopBytes(), (std::vector<uint8_t>{0, 1, 0, 2}));

  // What a person sees: rows and the strip, as a picture beside the build.
  QImage shot = page->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  shot.save(QDir::temp().filePath(QStringLiteral("tralbex_trace_page.png")));
}

TEST_F(TracePageTest, TimeOutAtTheFirstHopAddsNoRowAndUnreachableShowsItsStatus) {
  RunTrace(QStringLiteral("10.9.9.2"), [](int ttl) -> Answer {
    if (ttl == 1) return {false, 11010};
    if (ttl == 2) return {true, 11013, "10.9.2.1", 3};
    if (ttl == 3) return {true, 11003, "10.9.3.1", 1};
    return {true, 0, "10.9.9.2", 1};
  });
  ASSERT_EQ(page->Report()->ItemCount(), 2);
  EXPECT_EQ(Cell(0, 0), QStringLiteral("1"));  // the row's position, not the hop number
  EXPECT_EQ(Cell(0, 3), QStringLiteral("10.9.2.1"));
  EXPECT_EQ(Cell(1, 5), QStringLiteral("Host Unreachable"));
  EXPECT_EQ(Cell(1, 3), QString());
  EXPECT_EQ(page->Graph()->Finished(), 0);
  EXPECT_EQ(page->Graph()->CellAt(3), (CTraceGfx::Cell{CTraceGfx::kLineEnd, CTraceGfx::kComputerMissed}));
}

TEST_F(TracePageTest, ContinuousKeepsOneRowPerHopUntilStop) {
  // Hop 2 loses every other echo; the others answer in 2 x ttl ms (the destination, hop 3, in 4 ms).
  service = std::make_unique<testing::ScriptedTraceService>();
  service->script = [](int ttl, int n) -> Answer {
    if (ttl == 2 && n % 2 == 1) return {false, 11010};
    return Route(3)(ttl);
  };
  page->SetEchoServiceForTest(service.get());
  Child<QCheckBox>("continuous")->setChecked(true);
  page->HostCombo()->setEditText(QStringLiteral("10.9.9.2"));
  page->PressStart();
  ASSERT_TRUE(WaitFor([&] { return page->Stats().Rounds() >= 2; }, 10000));
  EXPECT_EQ(page->RunState.load(), Running);
  QElapsedTimer stopping;
  stopping.start();
  page->PressStart();  // Stop
  ASSERT_TRUE(WaitFor([&] { return page->RunState.load() == Idle; }));
  EXPECT_LT(stopping.elapsed(), 1000);  // the pause between rounds gives way at once
  QCoreApplication::processEvents();

  const std::vector<TraceHopStats> hops = page->Stats().Hops();
  ASSERT_EQ(hops.size(), 3u);
  ASSERT_EQ(page->Report()->ItemCount(), 3);
  for (int r = 0; r < 3; ++r) {
    const TraceHopStats& h = hops[static_cast<std::size_t>(r)];
    EXPECT_EQ(Cell(r, CToolTrace::kColHop), QString::number(r + 1));
    EXPECT_EQ(Cell(r, CToolTrace::kColSent), QString::number(h.sent)) << r;
    EXPECT_EQ(Cell(r, CToolTrace::kColLost), QString::number(h.lost)) << r;
    EXPECT_GE(h.sent, 2u) << r;
  }
  EXPECT_EQ(hops[0].lost, 0u);
  EXPECT_GT(hops[1].lost, 0u);
  EXPECT_EQ(hops[2].lost, 0u);
  EXPECT_EQ(Cell(0, CToolTrace::kColAvg), QStringLiteral("2.00"));
  EXPECT_EQ(Cell(0, CToolTrace::kColBest), QStringLiteral("2.00"));
  EXPECT_EQ(Cell(0, CToolTrace::kColWorst), QStringLiteral("2.00"));
  EXPECT_EQ(Cell(0, CToolTrace::kColDev), QStringLiteral("0.00"));
  EXPECT_EQ(Cell(1, CToolTrace::kColAddress), QStringLiteral("10.9.2.1"));
  EXPECT_EQ(Cell(2, CToolTrace::kColAvg), QStringLiteral("4.00"));
  EXPECT_EQ(Cell(2, CToolTrace::kColDiff), QStringLiteral("0.00"));  // against hop 2's 4 ms
  const QString text = page->Output()->toPlainText();
  EXPECT_EQ(text.count(QStringLiteral("End time ")), 1) << text.toStdString();
  EXPECT_GE(text.count(QStringLiteral("Hop         Avg")), 2) << text.toStdString();
}

// Bars for a five-hop route where hop 2 answers one echo in two and hop 3 never: each bar holds its hop's
// average, each loss mark its percent; then the page as a picture at 1024 x 600 in a light and a dark
// palette (under $TRALBEX_SHOT_DIR when set; run with QT_SCALE_FACTOR=2 for the HiDPI picture).
TEST_F(TracePageTest, BarsShowEachHopsTimeAndLoss) {
  service = std::make_unique<testing::ScriptedTraceService>();
  service->script = [](int ttl, int n) -> Answer {
    if (ttl == 2 && n % 2 == 1) return {false, 11010};
    if (ttl == 3) return {false, 11010};
    if (ttl == 0 || ttl >= 5) return {true, 0, "10.9.9.2", 0, 12400u + 200u * static_cast<unsigned>(n)};
    return {true, 11013, ttl == 1 ? "10.9.1.1" : ttl == 2 ? "10.9.2.1" : "10.9.4.1", 0,
            static_cast<uint64_t>(ttl) * 350u};
  };
  page->SetEchoServiceForTest(service.get());
  Child<QCheckBox>("continuous")->setChecked(true);
  page->HostCombo()->setEditText(QStringLiteral("10.9.9.2"));
  page->PressStart();
  ASSERT_TRUE(WaitFor([&] { return page->Stats().Rounds() >= 2; }, 10000));
  page->PressStart();
  ASSERT_TRUE(WaitFor([&] { return page->RunState.load() == Idle; }));
  QCoreApplication::processEvents();

  CTraceBars* bars = page->Bars();
  const std::vector<TraceHopStats> hops = page->Stats().Hops();
  ASSERT_EQ(hops.size(), 5u);
  ASSERT_EQ(bars->BarCount(), 5);
  EXPECT_DOUBLE_EQ(bars->TimeAt(1), 0.35);
  EXPECT_DOUBLE_EQ(bars->TimeAt(2), 0.7);
  EXPECT_DOUBLE_EQ(bars->TimeAt(3), 0.0);  // never answered
  EXPECT_DOUBLE_EQ(bars->TimeAt(4), 1.4);
  EXPECT_DOUBLE_EQ(bars->TimeAt(5), std::round(hops[4].Times().avgMs));  // whole ms from 10 up, as the rows
  EXPECT_EQ(Cell(4, CToolTrace::kColAvg), QString::number(bars->TimeAt(5)));
  EXPECT_DOUBLE_EQ(bars->LossAt(1), 0.0);
  EXPECT_DOUBLE_EQ(bars->LossAt(2), hops[1].LossPercent());
  EXPECT_GT(bars->LossAt(2), 0.0);
  EXPECT_DOUBLE_EQ(bars->LossAt(3), 100.0);
  EXPECT_GE(bars->TimeAxisMax(), bars->TimeAt(5));

  const QString shotDir = qEnvironmentVariableIsSet("TRALBEX_SHOT_DIR") ? qEnvironmentVariable("TRALBEX_SHOT_DIR")
                                                                         : QDir::tempPath();
  const QString scale = QString::number(page->devicePixelRatioF());
  page->resize(1024, 600);
  QCoreApplication::processEvents();
  EXPECT_TRUE(page->grab().save(QDir(shotDir).filePath(QStringLiteral("trace_bars_light_x%1.png").arg(scale))));
  // The program's own dark look (Fusion with its dark colours), then back to the desktop's.
  ApplyAppearance(Appearance::Dark);
  QCoreApplication::processEvents();
  EXPECT_EQ(bars->chart()->backgroundBrush().color(), DarkPalette().color(QPalette::Window));  // follows the palette
  EXPECT_TRUE(page->grab().save(QDir(shotDir).filePath(QStringLiteral("trace_bars_dark_x%1.png").arg(scale))));
  ApplyAppearance(Appearance::System);
  QCoreApplication::processEvents();
  EXPECT_EQ(bars->chart()->backgroundBrush().color(), page->palette().color(QPalette::Window));

  // A new start clears them.
  page->PressStart();
  EXPECT_EQ(bars->BarCount(), 0);
  page->PressStart();
  ASSERT_TRUE(WaitFor([&] { return page->RunState.load() == Idle; }));
}

TEST_F(TracePageTest, HostNamesWhenResolved) {
  Child<QCheckBox>("resolve")->setChecked(true);
  page->SetReverseNameForTest([](uint32_t a) -> std::string { return a == Ip("10.9.1.1") ? "r1.test" : ""; });
  RunTrace(QStringLiteral("10.9.9.2"), Route(3));
  EXPECT_EQ(page->Report()->header()->sectionSize(CToolTrace::kColHostName), CToolTrace::kHostNameWidth);
  EXPECT_EQ(Cell(0, 4), QStringLiteral("r1.test"));
  EXPECT_EQ(Cell(1, 4), QString());
}

TEST_F(TracePageTest, HostChangeResetsTheGraph) {
  RunTrace(QStringLiteral("10.9.9.2"), Route(3));
  ASSERT_NE(page->Graph()->HopCount(), 0);
  page->HostCombo()->setEditText(QStringLiteral("10.9.9.3"));
  EXPECT_EQ(page->Graph()->HopCount(), 0);
  EXPECT_EQ(page->Graph()->Finished(), -1);
  EXPECT_EQ(page->Graph()->CellAt(2), (CTraceGfx::Cell{CTraceGfx::kLineEnd, CTraceGfx::kComputerUnknown}));
}

TEST_F(TracePageTest, EmptyHostStartsNothing) {
  page->HostCombo()->setEditText(QStringLiteral("0.0.0.0"));
  page->PressStart();
  EXPECT_EQ(page->RunState.load(), Idle);
  EXPECT_TRUE(page->Output()->toPlainText().isEmpty());
}

// With neither ICMP transport allowed nothing starts; the one message is in the page's status line,
// which shows whichever view is chosen, and in the text view.
TEST_F(TracePageTest, WithoutAnyTransportNothingStartsAndOneMessageSaysWhy) {
  page->SetIcmpAccessForTest(IcmpAccess{false, false});
  page->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
  page->PressStart();
  EXPECT_EQ(page->RunState.load(), Idle);
  EXPECT_EQ(page->StartButton()->text(), QStringLiteral("&Start"));
  const QString status = page->StatusLine()->text();
  for (const char* part : {"net.ipv4.ping_group_range", "setcap cap_net_raw+ep", "root", "Preferences"})
    EXPECT_TRUE(status.contains(QString::fromLatin1(part))) << part << "\n" << status.toStdString();
  EXPECT_TRUE(page->Output()->toPlainText().contains(status));
  EXPECT_EQ(page->Report()->ItemCount(), 0);
  EXPECT_TRUE(page->StatusLine()->isVisible());
}

// Where the datagram service is refused and CAP_NET_RAW is held, the page traces over a raw socket;
// its hops reach the report list, the hop strip and the bars as an echo trace's do, not only the text.
TEST_F(TracePageTest, RawTraceFillsTheListTheStripAndTheBars) {
  if (!ProbeIcmpAccess().raw) GTEST_SKIP() << "no raw ICMP sockets here (needs CAP_NET_RAW)";
  Child<QCheckBox>("resolve")->setChecked(false);
  page->SetIcmpAccessForTest(IcmpAccess{false, true});
  page->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
  page->PressStart();
  ASSERT_TRUE(WaitFor([&] { return page->RunState.load() == Idle; }));
  QCoreApplication::processEvents();
  const QString text = page->Output()->toPlainText();
  ASSERT_TRUE(text.contains(QStringLiteral("host reached"))) << text.toStdString();
  ASSERT_EQ(page->Report()->ItemCount(), 1) << text.toStdString();
  EXPECT_EQ(Cell(0, 0), QStringLiteral("1"));
  EXPECT_EQ(Cell(0, CToolTrace::kColAddress), QStringLiteral("127.0.0.1"));
  EXPECT_FALSE(Cell(0, 1).isEmpty()) << "the hop's time";
  EXPECT_EQ(Cell(0, 5), QString());
  EXPECT_EQ(Cell(0, 6), QStringLiteral("1")) << "sent";
  EXPECT_EQ(Cell(0, 7), QStringLiteral("0")) << "lost";
  CTraceGfx* g = page->Graph();
  EXPECT_EQ(g->HopCount(), 2);
  EXPECT_EQ(g->Finished(), 1);
  EXPECT_EQ(g->CellAt(1), (CTraceGfx::Cell{CTraceGfx::kLineEnd, CTraceGfx::kComputer}));
}

TEST(TraceGfx, ScrollsWhenTheRouteIsLongerThanTheStrip) {
  CTraceGfx graph;
  graph.resize(CTraceGfx::kCellWidth * 5, CTraceGfx::kCellHeight);  // cell 0 and four more
  ASSERT_EQ(graph.Capacity(), 4);
  graph.Reset();
  // Eight hops, the sixth silent, the destination reached at the eighth.
  for (int hop = 1; hop <= 8; ++hop) {
    graph.AddHop();
    graph.HopResult(hop != 6);
  }
  graph.Finish(true);
  using C = CTraceGfx::Cell;
  EXPECT_EQ(graph.CellAt(0), (C{CTraceGfx::kLineStart, CTraceGfx::kComputer}));
  EXPECT_EQ(graph.CellAt(1), (C{CTraceGfx::kLineBreak, CTraceGfx::kNone}));
  EXPECT_EQ(graph.CellAt(2), (C{CTraceGfx::kLineThrough, CTraceGfx::kRouterSilent}));  // hop 6
  EXPECT_EQ(graph.CellAt(3), (C{CTraceGfx::kLineThrough, CTraceGfx::kRouter}));        // hop 7
  EXPECT_EQ(graph.CellAt(4), (C{CTraceGfx::kLineEnd, CTraceGfx::kComputer}));          // hop 8, reached
  EXPECT_EQ(graph.HopCount(), 9);
  EXPECT_EQ(graph.HopBytes(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 0, 2}));
  graph.grab().save(QDir::temp().filePath(QStringLiteral("tralbex_trace_scroll.png")));
}

TEST(TraceGfx, HopInProgressAndIdlePicture) {
  CTraceGfx graph;
  graph.resize(CTraceGfx::kCellWidth * 8, CTraceGfx::kCellHeight);
  using C = CTraceGfx::Cell;
  EXPECT_EQ(graph.CellAt(0), (C{CTraceGfx::kLineStart, CTraceGfx::kComputer}));
  EXPECT_EQ(graph.CellAt(1), (C{CTraceGfx::kLineBreak, CTraceGfx::kNone}));
  EXPECT_EQ(graph.CellAt(2), (C{CTraceGfx::kLineEnd, CTraceGfx::kComputerUnknown}));
  graph.AddHop();
  EXPECT_EQ(graph.CellAt(1), (C{CTraceGfx::kLineEnd, CTraceGfx::kRouterUnknown}));
  EXPECT_EQ(graph.CellAt(2), C{});
  graph.HopResult(false);
  graph.AddHop();
  EXPECT_EQ(graph.CellAt(1), (C{CTraceGfx::kLineThrough, CTraceGfx::kRouterSilent}));
  EXPECT_EQ(graph.CellAt(2), (C{CTraceGfx::kLineEnd, CTraceGfx::kRouterUnknown}));
  graph.Finish(false);  // ends before the second hop answered: the first is the last hop
  EXPECT_EQ(graph.CellAt(1), (C{CTraceGfx::kLineEnd, CTraceGfx::kComputerMissed}));
  for (int i = 0; i < CTraceGfx::kPictureCount; ++i) EXPECT_FALSE(CTraceGfx::PictureImage(i).isNull()) << i;
}

}  // namespace
}  // namespace tralbex
