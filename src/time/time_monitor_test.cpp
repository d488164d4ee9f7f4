#include "time/time_monitor.h"

#include <gtest/gtest.h>

#include "time/time_value.h"

namespace tralbex {
namespace {

TimeServerItem Item(const char* name, int offset = 0) {
  TimeServerItem item;
  item.name = name;
  item.offset = offset;
  return item;
}

TimeAnswer Answer(int status, int64_t serverSeconds = 0, int64_t localSeconds = 0) {
  TimeAnswer a;
  a.status = status;
  a.serverMs = serverSeconds * 1000;
  a.localMs = localSeconds * 1000;
  return a;
}

TEST(TimeRow, SuccessShowsTheShiftedTimeAndDifference) {
  const int64_t now = 1'797'552'000;
  struct Case {
    const char* what;
    int offset;
    int64_t server;
    int64_t remote, difference;
    const char* offsetCell;
  } cases[] = {
      {"no offset, clocks agree", 0, now, now, 0, "0 hours"},
      {"server a second behind", 0, now - 1, now - 1, 1, "0 hours"},
      {"-500 is five hours back", -500, now, now - 18000, 18000, "-5 hours"},
      {"+100 is one hour on", 100, now, now + 3600, -3600, "1 hours"},
      {"-130: plain multiplication by 36", -130, now, now - 4680, 4680, "-1 hours"},
  };
  for (const auto& c : cases) {
    TimeServerItem item = Item("ts.test", c.offset);
    ApplyTimeAnswer(item, Answer(0, c.server, now));
    EXPECT_EQ(item.remoteTime, c.remote) << c.what;
    EXPECT_EQ(item.difference, c.difference) << c.what;
    TimeRowTexts row = FormatTimeRow(item);
    EXPECT_EQ(row.image, kImageGreen) << c.what;
    EXPECT_EQ(row.cells[0], "ts.test");
    EXPECT_EQ(row.cells[2], std::to_string(c.difference) + " seconds") << c.what;
    EXPECT_EQ(row.cells[3], c.offsetCell) << c.what;
    EXPECT_EQ(row.cells[4], "Success") << c.what;
    CivilTime t;
    ASSERT_TRUE(LocalCalendar(c.remote, t));
    char expected[32];
    std::snprintf(expected, sizeof expected, "%02d:%02d:%02d %04d/%02d/%02d", t.hour, t.minute, t.second, t.year,
                  t.month, t.day);
    EXPECT_EQ(row.cells[1], expected) << c.what;
  }
}

TEST(TimeRow, FailuresShowQuestionMarks) {
  struct Case {
    const char* what;
    TimeAnswer answer;
    int image;
    const char* status;
  } cases[] = {
      {"not resolved", Answer(kTimeStatusResolveFailed), kImageRed, "999 - Failed to resolve."},
      {"silent server", Answer(10004), kImageYellow, "10004 - No response."},
      {"refused", Answer(-1), kImageYellow, "-1 - No response."},
      {"short answer", Answer(kTimeStatusShortAnswer), kImageYellow, "15 - Short answer."},
      {"unsynchronised", Answer(kTimeStatusUnsynchronised), kImageYellow, "23 - Server not synchronised."},
  };
  for (auto& c : cases) {
    TimeServerItem item = Item("x.test", -500);
    item.remoteTime = 12345;
    ApplyTimeAnswer(item, c.answer);
    TimeRowTexts row = FormatTimeRow(item);
    EXPECT_EQ(row.image, c.image) << c.what;
    EXPECT_EQ(row.cells[1], "???") << c.what;
    EXPECT_EQ(row.cells[2], "???") << c.what;
    EXPECT_EQ(row.cells[3], "-5 hours") << c.what;
    EXPECT_EQ(row.cells[4], c.status) << c.what;
    EXPECT_EQ(item.remoteTime, 0) << c.what;
    EXPECT_EQ(item.difference, kTimeNoDifference) << c.what;
  }
  TimeServerItem kod = Item("k.test");
  TimeAnswer a = Answer(kTimeStatusKissOfDeath);
  a.kiss = "RATE";
  ApplyTimeAnswer(kod, a);
  EXPECT_EQ(FormatTimeRow(kod).cells[4], "22 - Kiss-o'-death RATE.");
}

TEST(TimeRow, SntpShowsMillisecondsStratumAndDelay) {
  TimeServerItem item = Item("ntp.test");
  item.protocol = TimeProtocol::kSntp;
  TimeAnswer a;
  a.localMs = 1'797'552'000'500;
  a.serverMs = a.localMs - 37;  // server 37 ms behind
  a.delayMs = 3;
  a.stratum = 2;
  ApplyTimeAnswer(item, a);
  TimeRowTexts row = FormatTimeRow(item);
  EXPECT_EQ(row.cells[2], "37 ms");
  EXPECT_EQ(row.cells[4], "Success, stratum 2, delay 3 ms");
}

TEST(TimeTick, CountdownQueriesAndSuspension) {
  TimeServerItem item = Item("t");
  item.remoteTime = 1000;
  item.countdown = 2;
  EXPECT_EQ(TickTimeItem(item), TimeTick::kRedraw);
  EXPECT_EQ(item.remoteTime, 1001);
  EXPECT_EQ(TickTimeItem(item), TimeTick::kRedraw);
  EXPECT_EQ(item.countdown, 0);
  EXPECT_EQ(TickTimeItem(item), TimeTick::kQuery);
  EXPECT_EQ(item.countdown, kTimeQueryInterval);
  // A running query freezes the row.
  item.busy = true;
  EXPECT_EQ(TickTimeItem(item), TimeTick::kNothing);
  EXPECT_EQ(item.remoteTime, 1002);
  item.busy = false;
  // Suspended: the countdown runs on and wraps, nothing is asked.
  item.suspended = true;
  item.countdown = 1;
  EXPECT_EQ(TickTimeItem(item), TimeTick::kNothing);
  EXPECT_EQ(item.countdown, 0);
  EXPECT_EQ(TickTimeItem(item), TimeTick::kNothing);
  EXPECT_EQ(item.countdown, kTimeQueryInterval);
  // Resumed, the next query follows within a minute.
  item.suspended = false;
  int ticks = 0;
  while (TickTimeItem(item) != TimeTick::kQuery && ticks < 100) ++ticks;
  EXPECT_LE(ticks, kTimeQueryInterval);
}

TEST(TimeSort, ColumnsCompareTheirValues) {
  TimeServerItem a = Item("alpha", -500), b = Item("beta", 100);
  a.remoteTime = 10, b.remoteTime = 20;
  a.difference = 5, b.difference = -5;
  a.status = 999, b.status = 0;
  EXPECT_LT(CompareTimeItems(a, b, 0), 0);
  EXPECT_LT(CompareTimeItems(a, b, 1), 0);
  EXPECT_GT(CompareTimeItems(a, b, 2), 0);
  EXPECT_LT(CompareTimeItems(a, b, 3), 0);
  EXPECT_GT(CompareTimeItems(a, b, 4), 0);
  EXPECT_EQ(CompareTimeItems(a, a, 0), 0);
}

TEST(TimeSettingsStore, LoadClampsAndBuiltInsAreSettings) {
  MemorySettingsStore store;
  store.WriteIntSetting("Time", "Offset", 99999);
  store.WriteIntSetting("Time", "Syncronize", 1);
  store.WriteIntSetting("Time", "Protocol", 1);
  TimeSettings s = LoadTimeSettings(store);
  EXPECT_EQ(s.offset, 0);
  EXPECT_TRUE(s.sync);
  EXPECT_EQ(s.protocol, TimeProtocol::kSntp);
  EXPECT_EQ(TimeBuiltInServers(store).size(), 8u);
  store.WriteTextSetting("Time", "BuiltInServer3", "ntp.site.test");
  store.WriteTextSetting("Time", "BuiltInServer4", "");
  auto servers = TimeBuiltInServers(store);
  EXPECT_EQ(servers.size(), 7u);
  EXPECT_EQ(servers[2], "ntp.site.test");
  store.WriteTextSetting("Time", "DefaultServer", "clock.site.test");
  EXPECT_EQ(TimeDefaultServer(store), "clock.site.test");
}

}  // namespace
}  // namespace tralbex
