// What the Time page and `tralbex-cli time` share, free of Qt: the settings, the built-in servers, one
// monitored server and how its row reads, its one-second tick, and the order of the columns' sorts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/settings.h"
#include "time/time_query.h"

namespace tralbex {

inline constexpr const char* kTimeSection = "Time";
inline constexpr int kTimeQueryInterval = 60;   // seconds between two queries of a row
inline constexpr int kTimeFirstTimerId = 1000;  // row timers are numbered from here
inline constexpr int64_t kTimeNoDifference = 9999;
enum TimeImage : int { kImageRed = 0, kImageYellow = 1, kImageGreen = 2 };
inline constexpr int kTimeColumns = 5;

// Section "Time": "Syncronize" (the sync box), "Offset" (hundredths of an hour), "Protocol" (0 the
// Time protocol, 1 SNTP); clamped on load.
struct TimeSettings {
  bool sync = false;
  int offset = 0;
  TimeProtocol protocol = TimeProtocol::kTime;
};
TimeSettings LoadTimeSettings(const SettingsStore& store);
void SaveTimeSettings(SettingsStore& store, const TimeSettings& settings);

// The server shown when the history is empty, then the eight built-in servers in their order. Each is
// a setting of section "Time" ("DefaultServer", "BuiltInServer1" .. "BuiltInServer8") with a public
// default, so a site can point them at its own servers.
std::string TimeDefaultServer(const SettingsStore& store);
std::vector<std::string> TimeBuiltInServers(const SettingsStore& store);

// One monitored server (one row of the report list).
struct TimeServerItem {
  std::string name;
  int offset = 0;            // hundredths of an hour added to the server's time
  TimeProtocol protocol = TimeProtocol::kTime;
  int64_t remoteTime = 0;    // seconds since 1970: the server's time plus the offset; 0 when unknown
  int64_t difference = 0;    // seconds, local minus remote at the last query; 9999 after a failure
  int64_t differenceMs = 0;  // SNTP: the same in ms
  int64_t delayMs = 0;       // SNTP: round trip
  int stratum = 0;           // SNTP
  std::string kiss;          // SNTP kiss-o'-death code
  int status = 0;            // 0 success, 999 not resolved, else the query's code
  std::string note;          // shown instead of the status text (why the clock was not set)
  bool suspended = false;
  int timerId = 0;
  int countdown = kTimeQueryInterval;
  bool busy = false;
};

// Takes a finished query into the item: remote time, difference, status (the sync note is cleared).
void ApplyTimeAnswer(TimeServerItem& item, const TimeAnswer& answer);

// The row as the list shows it: the state picture and the five cells. Failure resets remote time and
// difference as the row shows them ("???").
struct TimeRowTexts {
  int image = kImageRed;
  std::string cells[kTimeColumns];
};
TimeRowTexts FormatTimeRow(TimeServerItem& item);
// The status cell alone.
std::string TimeStatusText(const TimeServerItem& item);

// What one second's tick does to an item.
enum class TimeTick { kNothing, kQuery, kRedraw };
TimeTick TickTimeItem(TimeServerItem& item);

// Column sort: negative, 0 or positive as a sorts before b by `column` (name, remote time, difference,
// offset, status).
int CompareTimeItems(const TimeServerItem& a, const TimeServerItem& b, int column);

// The local-time status line: "Local System Time: HH:MM:SS YYYY/MM/DD".
std::string LocalTimeLine(int64_t secondsSince1970);

}  // namespace tralbex
