// The Time page driven as a user would, against loopback time servers, with a recording clock.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "app/report_list.h"
#include "net/errors.h"
#include "net/settings.h"
#include "time/test_servers.h"
#include "time/time_value.h"
#include "time/ui/settime_mode.h"
#include "time/ui/time_page.h"

namespace tralbex {
namespace {

using testing::Rfc868Bytes;
using testing::SntpBehaviour;
using testing::SntpServer;
using testing::TcpAnswerServer;
using testing::TcpBehaviour;

void SavePicture(QWidget* page, const QString& name) {
  QTest::qWait(30);
  const char* bin = std::getenv("TRALBEX_BIN_DIR");
  QDir dir(QString::fromUtf8(bin ? bin : ".") + QStringLiteral("/../screenshots"));
  dir.mkpath(QStringLiteral("."));
  page->grab().save(dir.filePath(name));
}

bool WaitUntil(const std::function<bool()>& condition, int ms = 8000) { return QTest::qWaitFor(condition, ms); }

// Test servers stand behind made-up names; the name "unknown.test" does not resolve. The machine's
// resolver is never asked.
struct Servers {
  std::map<std::string, std::string> addresses;  // name -> loopback address of its server
  std::map<std::string, uint16_t> ports;         // SNTP servers: name -> port on 127.0.0.1
  CToolTime::QueryFunction Query() {
    return [this](const TimeRequest& r) {
      TimeRequest loopback = r;
      if (auto found = addresses.find(r.host); found != addresses.end()) {
        loopback.host = found->second;
      } else if (auto port = ports.find(r.host); port != ports.end()) {
        loopback.host = "127.0.0.1";
        loopback.port = port->second;
      } else {
        TimeAnswer a;
        a.status = kTimeStatusResolveFailed;
        return a;
      }
      return QueryTime(loopback);
    };
  }
};

// A Time server on port 37 of a loopback address of its own (the probe decodes port 37 only).
struct TimeServer {
  std::string address = testing::UniqueLoopbackAddress();
  TcpAnswerServer server;
  explicit TimeServer(TcpBehaviour b) : server(std::move(b), address.c_str(), kTimePort) {}
  int connections() const { return server.connections(); }
};

#define REQUIRE_PORT_37(s) \
  if (!(s).server.ok()) GTEST_SKIP() << "cannot listen on port 37 here"

struct Fixture {
  MemorySettingsStore settings;
  PageServices services{settings};
  RecordingClockSetter clock;
  Servers servers;
  std::unique_ptr<CToolTime> page;
  explicit Fixture(int clockResult = 0) : clock(clockResult) {
    page = std::make_unique<CToolTime>(services);
    page->resize(760, 420);
    page->show();
    page->EnsureInitialized();
    page->SetClockSetter(&clock);
    page->SetQueryForTesting(servers.Query());
  }
  void Start(const char* server, const char* offset = "0") {
    page->HostCombo()->setEditText(QString::fromUtf8(server));
    page->OffsetCombo()->setCurrentText(QString::fromUtf8(offset));
    page->StartButton()->click();
  }
  int Row(const std::string& name) {
    for (int r = 0; r < page->List()->ItemCount(); ++r)
      if (page->List()->ItemText(r, 0).toStdString() == name) return r;
    return -1;
  }
  std::string Cell(const std::string& name, int column) { return page->List()->ItemText(Row(name), column).toStdString(); }
  int Image(const std::string& name) { return page->List()->topLevelItem(Row(name))->data(0, Qt::UserRole).toInt(); }
  bool Answered(const std::string& name) {
    const TimeServerItem* item = page->Item(name);
    return item && !item->busy;
  }
};

TEST(TimePage, ThreeServersGreenYellowRed) {
  Fixture f;
  TimeServer good({Rfc868Bytes(NowSeconds())});
  TimeServer silent({"", true});
  REQUIRE_PORT_37(good);
  f.servers.addresses = {{"time.good.test", good.address}, {"time.silent.test", silent.address}};
  f.Start("time.good.test");
  f.Start("time.silent.test");
  f.Start("unknown.test");
  EXPECT_EQ(f.page->List()->ItemCount(), 3);
  ASSERT_TRUE(WaitUntil([&] { return f.Answered("time.good.test") && f.Answered("unknown.test"); }));
  ASSERT_TRUE(WaitUntil([&] { return f.Answered("time.silent.test"); }, 9000));

  const TimeServerItem* green = f.page->Item("time.good.test");
  EXPECT_EQ(green->status, 0);
  EXPECT_LE(std::abs(green->difference), 1);
  EXPECT_EQ(f.Cell("time.good.test", 4), "Success");
  EXPECT_EQ(f.Cell("time.good.test", 3), "0 hours");
  EXPECT_TRUE(f.Cell("time.good.test", 2) == "0 seconds" || f.Cell("time.good.test", 2) == "1 seconds" ||
              f.Cell("time.good.test", 2) == "-1 seconds");

  EXPECT_EQ(f.Cell("time.silent.test", 4), "10004 - No response.");
  EXPECT_EQ(f.Cell("time.silent.test", 1), "???");
  EXPECT_EQ(f.Cell("unknown.test", 4), "999 - Failed to resolve.");
  EXPECT_EQ(f.Cell("unknown.test", 1), "???");
  EXPECT_EQ(f.Cell("unknown.test", 2), "???");
  // The state pictures: 2 green, 1 yellow, 0 red.
  EXPECT_EQ(f.Image("time.good.test"), kImageGreen);
  EXPECT_EQ(f.Image("time.silent.test"), kImageYellow);
  EXPECT_EQ(f.Image("unknown.test"), kImageRed);
  EXPECT_EQ(f.page->ItemOfRow(f.Row("time.good.test"))->status, 0);
  EXPECT_TRUE(f.page->StatusLine()->text().startsWith(QStringLiteral("Local System Time: ")));
  EXPECT_TRUE(f.clock.Calls().empty());
  // Settings of the last Start.
  EXPECT_EQ(f.settings.ReadIntSetting("Time", "Offset", 7), 0);
  EXPECT_EQ(f.settings.ReadIntSetting("Time", "Syncronize", 7), 0);
  EXPECT_EQ(f.settings.ReadTextSetting("Time", "Name0", ""), "unknown.test");
  f.page->List()->SelectRow(f.Row("time.good.test"));
  SavePicture(f.page.get(), QStringLiteral("time.png"));
}

// A row holds a server and times, no mail address: a double-click opens nothing.
TEST(TimePage, DoubleClickOnARowOpensNoMail) {
  Fixture f;
  f.Start("unknown.test");
  ASSERT_TRUE(WaitUntil([&] { return f.Answered("unknown.test"); }));
  std::vector<QString> opened;
  SetUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  CFListCtrl* list = f.page->List();
  list->show();
  QRect row = list->visualItemRect(list->topLevelItem(0));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  SetUrlOpener(nullptr);
  EXPECT_TRUE(opened.empty()) << opened.front().toStdString();
}

TEST(TimePage, OffsetShiftsAndRestartReusesTheRow) {
  Fixture f;
  const int64_t now = NowSeconds();
  TimeServer good({Rfc868Bytes(now)});
  REQUIRE_PORT_37(good);
  f.servers.addresses = {{"ts.test", good.address}};
  f.Start("ts.test", "-500");
  ASSERT_TRUE(WaitUntil([&] { return f.Answered("ts.test") && f.page->Item("ts.test")->status == 0; }));
  const TimeServerItem* item = f.page->Item("ts.test");
  EXPECT_NEAR(static_cast<double>(item->remoteTime), static_cast<double>(now - 18000), 1.0);
  EXPECT_NEAR(static_cast<double>(item->difference), 18000.0, 1.0);
  EXPECT_EQ(f.Cell("ts.test", 3), "-5 hours");
  EXPECT_EQ(f.settings.ReadIntSetting("Time", "Offset", 0), -500);

  // The same server again: no second row; the new offset, asked at the next tick.
  f.Start("ts.test", "+100");
  EXPECT_EQ(f.page->List()->ItemCount(), 1);
  EXPECT_EQ(f.page->Item("ts.test")->countdown, 0);
  EXPECT_EQ(f.Cell("ts.test", 3), "1 hours");
  const int before = good.connections();
  ASSERT_TRUE(WaitUntil([&] { return good.connections() > before && f.Answered("ts.test"); }, 3000));
  ASSERT_TRUE(WaitUntil([&] { return f.page->Item("ts.test")->remoteTime > now; }, 3000));
  EXPECT_NEAR(static_cast<double>(f.page->Item("ts.test")->difference), -3600.0, 2.0);

  // The remote time keeps running between queries.
  int64_t shown = f.page->Item("ts.test")->remoteTime;
  QTest::qWait(2100);
  EXPECT_GE(f.page->Item("ts.test")->remoteTime, shown + 1);
}

TEST(TimePage, SyncSetsTheClockOnceAndFailuresSaySo) {
  {
    Fixture f;
    const int64_t now = NowSeconds();
    TimeServer good({Rfc868Bytes(now)});
    REQUIRE_PORT_37(good);
    f.servers.addresses = {{"ts.test", good.address}};
    f.page->SyncBox()->setChecked(true);
    f.Start("ts.test", "+100");
    ASSERT_TRUE(WaitUntil([&] { return f.Answered("ts.test"); }));
    ASSERT_EQ(f.clock.Calls().size(), 1u);
    EXPECT_NEAR(static_cast<double>(f.clock.Calls()[0]), static_cast<double>(now + 3600), 1.0);
    EXPECT_FALSE(f.page->SyncBox()->isChecked());
    EXPECT_EQ(f.settings.ReadIntSetting("Time", "Syncronize", 0), 1);
    // Later queries leave the clock alone.
    f.page->List()->SelectRow(0);
    f.page->UpdateSelected();
    ASSERT_TRUE(WaitUntil([&] { return good.connections() == 2 && f.Answered("ts.test"); }));
    EXPECT_EQ(f.clock.Calls().size(), 1u);
    // The menu's sync command checks the box and asks now: one more setting.
    f.page->SyncSelected();
    ASSERT_TRUE(WaitUntil([&] { return good.connections() == 3 && f.Answered("ts.test"); }));
    EXPECT_EQ(f.clock.Calls().size(), 2u);
  }
  {
    Fixture denied(kErrAccess);
    TimeServer good({Rfc868Bytes(NowSeconds())});
    REQUIRE_PORT_37(good);
    denied.servers.addresses = {{"ts.test", good.address}};
    denied.page->SyncBox()->setChecked(true);
    denied.Start("ts.test");
    ASSERT_TRUE(WaitUntil([&] { return denied.Answered("ts.test"); }));
    EXPECT_EQ(denied.clock.Calls().size(), 1u);
    EXPECT_EQ(denied.Cell("ts.test", 4), "Setting the clock needs root or the CAP_SYS_TIME capability");
    EXPECT_FALSE(denied.page->SyncBox()->isChecked());
  }
}

TEST(TimePage, SntpRowShowsMilliseconds) {
  Fixture f;
  SntpServer ntp(SntpBehaviour::kGood, -250);
  SntpServer kiss(SntpBehaviour::kKissOfDeath);
  f.servers.ports = {{"ntp.test", ntp.port()}, {"kiss.test", kiss.port()}};
  f.page->ProtocolCombo()->setCurrentIndex(1);
  f.page->SyncBox()->setChecked(true);
  f.Start("kiss.test");
  ASSERT_TRUE(WaitUntil([&] { return f.Answered("kiss.test"); }));
  EXPECT_TRUE(f.clock.Calls().empty()) << "a kiss-o'-death sets nothing";
  EXPECT_TRUE(f.page->SyncBox()->isChecked());
  f.Start("ntp.test");
  ASSERT_TRUE(WaitUntil([&] { return f.Answered("ntp.test"); }));
  // The clock is set to the server's time to the millisecond, not cut to the second.
  ASSERT_EQ(f.clock.CallsMs().size(), 1u);
  EXPECT_NEAR(static_cast<double>(f.clock.CallsMs()[0]), static_cast<double>(NowMilliseconds() - 250), 50.0);
  EXPECT_EQ(f.page->Item("ntp.test")->protocol, TimeProtocol::kSntp);
  EXPECT_NEAR(static_cast<double>(f.page->Item("ntp.test")->differenceMs), 250.0, 50.0);
  EXPECT_EQ(f.Cell("ntp.test", 4).rfind("Success, stratum 2, delay ", 0), 0u);
  EXPECT_EQ(f.Cell("kiss.test", 4), "22 - Kiss-o'-death RATE.");
  EXPECT_EQ(f.settings.ReadIntSetting("Time", "Protocol", 0), 1);
}

TEST(TimePage, MenuSuspendSortRemoveAndClear) {
  Fixture f;
  TimeServer good({Rfc868Bytes(NowSeconds())});
  REQUIRE_PORT_37(good);
  f.servers.addresses = {{"b.test", good.address}, {"a.test", good.address}};
  f.Start("b.test", "+100");
  f.Start("a.test", "-200");
  f.Start("c.unknown");
  ASSERT_TRUE(WaitUntil([&] { return f.Answered("a.test") && f.Answered("b.test") && f.Answered("c.unknown"); }));

  // The menu of a good row, then of a failed one.
  f.page->List()->clearSelection();
  f.page->List()->SelectRow(f.Row("a.test"));
  std::unique_ptr<QMenu> menu(f.page->BuildContextMenu());
  ASSERT_TRUE(menu);
  auto action = [&](const char* name) { return menu->findChild<QAction*>(QString::fromUtf8(name)); };
  EXPECT_EQ(action("update")->text().toStdString(), "&Update Time from Server");
  EXPECT_TRUE(action("syncClock")->isEnabled());
  EXPECT_EQ(action("toggleItem")->text().toStdString(), "Stop Monitoring This Item");
  EXPECT_EQ(action("toggleAll")->text().toStdString(), "Stop Monitoring All Items");
  EXPECT_EQ(action("remove")->text().toStdString(), "&Remove");
  f.page->List()->clearSelection();
  f.page->List()->SelectRow(f.Row("c.unknown"));
  menu.reset(f.page->BuildContextMenu());
  EXPECT_FALSE(action("syncClock")->isEnabled());

  // Suspend this row, then all, then resume all.
  f.page->ToggleSelected();
  EXPECT_EQ(f.Cell("c.unknown", 4), "Suspended");
  menu.reset(f.page->BuildContextMenu());
  EXPECT_EQ(action("toggleItem")->text().toStdString(), "Start Monitoring This Item");
  EXPECT_FALSE(action("syncClock")->isEnabled());
  f.page->ToggleAll();
  EXPECT_EQ(f.Cell("a.test", 4), "Suspended");
  EXPECT_EQ(f.Cell("b.test", 4), "Suspended");
  menu.reset(f.page->BuildContextMenu());
  EXPECT_EQ(action("toggleAll")->text().toStdString(), "Start Monitoring All Items");
  const int countdown = f.page->Item("a.test")->countdown;
  QTest::qWait(1100);
  EXPECT_NE(f.page->Item("a.test")->countdown, countdown);  // still running down while suspended
  f.page->ToggleAll();
  EXPECT_FALSE(f.page->Item("a.test")->suspended);
  EXPECT_EQ(f.Cell("a.test", 4), "Success");

  // Sorting: name ascending on a new column, then descending on the same.
  f.page->SortByColumn(3);  // offset: -200, +100, 0 hours unknown: a(-200) c(0) b(+100)
  EXPECT_EQ(f.page->List()->ItemText(0, 0).toStdString(), "a.test");
  EXPECT_EQ(f.page->List()->ItemText(2, 0).toStdString(), "b.test");
  f.page->SortByColumn(0);
  EXPECT_EQ(f.page->List()->ItemText(0, 0).toStdString(), "a.test");
  f.page->SortByColumn(0);
  EXPECT_EQ(f.page->List()->ItemText(0, 0).toStdString(), "c.unknown");

  // A click on a row brings its server and offset back to the controls.
  f.page->List()->itemClicked(f.page->List()->topLevelItem(f.Row("b.test")), 0);
  EXPECT_EQ(f.page->HostCombo()->currentText().toStdString(), "b.test");
  EXPECT_EQ(f.page->OffsetCombo()->currentText().toStdString(), "+100");

  f.page->List()->clearSelection();
  f.page->List()->SelectRow(f.Row("b.test"));
  f.page->RemoveSelected();
  EXPECT_EQ(f.page->List()->ItemCount(), 2);
  EXPECT_EQ(f.page->Item("b.test"), nullptr);

  // The Delete key takes the current row.
  f.page->List()->setCurrentItem(f.page->List()->topLevelItem(f.Row("c.unknown")));
  QTest::keyClick(f.page->List(), Qt::Key_Delete);
  EXPECT_EQ(f.page->List()->ItemCount(), 1);
  EXPECT_EQ(f.page->Item("c.unknown"), nullptr);

  f.page->findChild<QPushButton*>(QStringLiteral("clear"))->click();
  EXPECT_EQ(f.page->List()->ItemCount(), 0);
  f.Start("a.test");
  ASSERT_TRUE(WaitUntil([&] { return f.Answered("a.test"); }));
  EXPECT_EQ(f.page->Item("a.test")->timerId, kTimeFirstTimerId);
}

TEST(TimePage, BuiltInServersJoinTheList) {
  MemorySettingsStore settings;
  PageServices services(settings);
  CToolTime page(services);
  page.EnsureInitialized();
  EXPECT_EQ(page.HostCombo()->currentText().toStdString(), "tick.usno.navy.mil");
  EXPECT_EQ(page.HostCombo()->count(), 8);  // the observatory's first server is one of the eight
  EXPECT_EQ(page.OffsetCombo()->count(), 25);
  EXPECT_EQ(page.OffsetCombo()->currentText().toStdString(), "0");
  EXPECT_EQ(page.List()->ColumnCount(), 5);
  EXPECT_EQ(page.List()->ColumnTitle(1).toStdString(), "Time/Date");
  EXPECT_EQ(page.List()->columnWidth(4), 110);
}

TEST(SetTimeMode, MessagesAndTheFakeClock) {
  const int64_t now = NowSeconds();
  TimeServer good({Rfc868Bytes(now)});
  REQUIRE_PORT_37(good);
  TimeRequest base;
  struct Shown {
    std::string text;
    bool error = false;
    int count = 0;
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int clockResult;
    bool selected;
    int exitCode;
    const char* starts;
    size_t sets;
  } cases[] = {
      {"sets the clock", {"-settime", good.address, "-500"}, 0, true, 0, "Local clock set\r\n", 1},
      {"no privilege", {"-settime", good.address}, kErrAccess, true, 1,
       "Local clock not set\r\nSetting the clock needs root or the CAP_SYS_TIME capability", 1},
      {"bad offset", {"-settime", good.address, "abc"}, 0, true, 1, "Offset \"abc\"", 0},
      {"normal start", {"-settime"}, 0, false, 0, "", 0},
  };
  for (const auto& c : cases) {
    RecordingClockSetter clock(c.clockResult);
    Shown shown;
    int exitCode = 0;
    bool ran = TimeSetMode(
        c.args, clock,
        [&](const std::string& text, bool error) {
          shown.text = text;
          shown.error = error;
          ++shown.count;
        },
        TimeProtocol::kTime, exitCode, base);
    EXPECT_EQ(ran, c.selected) << c.what;
    if (!ran) continue;
    EXPECT_EQ(exitCode, c.exitCode) << c.what;
    EXPECT_EQ(shown.count, 1) << c.what;
    EXPECT_EQ(shown.error, c.exitCode != 0) << c.what;
    EXPECT_EQ(shown.text.rfind(c.starts, 0), 0u) << c.what << ": " << shown.text;
    EXPECT_EQ(clock.Calls().size(), c.sets) << c.what;
    if (c.sets && c.clockResult == 0) {
      EXPECT_EQ(clock.Calls()[0], now - 18000) << c.what;
    }
  }
}

}  // namespace
}  // namespace tralbex
