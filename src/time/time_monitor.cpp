#include "time/time_monitor.h"

#include "net/text_ids.h"
#include "net/texts.h"
#include "time/time_value.h"

namespace tralbex {

namespace {

// Public servers a new user starts from. No test ever contacts them.
constexpr const char* kDefaultServer = "tick.usno.navy.mil";
constexpr const char* kBuiltInServers[] = {
    "time.mit.edu",            // a university's
    "time.apple.com",          // a computer maker's
    "swisstime.ethz.ch",       // a Swiss university's
    "ntp1.fau.de",             // a German university's
    "tick.usno.navy.mil",      // the national observatory's two
    "tock.usno.navy.mil",
    "time.euro.apple.com",     // a second computer maker's
    "timekeeper.isi.edu",      // a second university's
};

}  // namespace

TimeSettings LoadTimeSettings(const SettingsStore& store) {
  TimeSettings s;
  s.sync = store.ReadIntSetting(kTimeSection, "Syncronize", 0) != 0;
  int offset = store.ReadIntSetting(kTimeSection, "Offset", 0);
  if (offset < kOffsetMin || offset > kOffsetMax) offset = 0;
  s.offset = offset;
  s.protocol = store.ReadIntSetting(kTimeSection, "Protocol", 0) == 1 ? TimeProtocol::kSntp : TimeProtocol::kTime;
  return s;
}

void SaveTimeSettings(SettingsStore& store, const TimeSettings& settings) {
  store.WriteIntSetting(kTimeSection, "Syncronize", settings.sync ? 1 : 0);
  store.WriteIntSetting(kTimeSection, "Offset", settings.offset);
  store.WriteIntSetting(kTimeSection, "Protocol", static_cast<int>(settings.protocol));
}

std::string TimeDefaultServer(const SettingsStore& store) {
  return store.ReadTextSetting(kTimeSection, "DefaultServer", kDefaultServer);
}

std::vector<std::string> TimeBuiltInServers(const SettingsStore& store) {
  std::vector<std::string> out;
  int n = 1;
  for (const char* server : kBuiltInServers) {
    std::string value = store.ReadTextSetting(kTimeSection, "BuiltInServer" + std::to_string(n++), server);
    if (!value.empty()) out.push_back(value);
  }
  return out;
}

void ApplyTimeAnswer(TimeServerItem& item, const TimeAnswer& answer) {
  item.status = answer.status;
  item.note.clear();
  item.kiss = answer.kiss;
  item.stratum = answer.stratum;
  if (answer.status != 0) {
    item.remoteTime = 0;
    item.difference = kTimeNoDifference;
    return;
  }
  const int64_t shiftMs = static_cast<int64_t>(item.offset) * kSecondsPerOffsetUnit * 1000;
  const int64_t remoteMs = answer.serverMs + shiftMs;
  item.remoteTime = remoteMs / 1000;
  item.difference = answer.localMs / 1000 - item.remoteTime;
  item.differenceMs = answer.localMs - remoteMs;
  item.delayMs = answer.delayMs;
}

std::string TimeStatusText(const TimeServerItem& item) {
  if (!item.note.empty()) return item.note;
  switch (item.status) {
    case 0:
      if (item.protocol == TimeProtocol::kSntp)
        return FormatText(text_id::kTimeSntpSuccess, {Arg(item.stratum), Arg(static_cast<long long>(item.delayMs))});
      return LoadText(text_id::kTimeSuccess);
    case kTimeStatusResolveFailed: return LoadText(text_id::kTimeFailedResolve);
    case kTimeStatusShortAnswer: return FormatText(text_id::kTimeShortAnswer, {Arg(item.status)});
    case kTimeStatusBadReply: return FormatText(text_id::kTimeBadReply, {Arg(item.status)});
    case kTimeStatusKissOfDeath: return FormatText(text_id::kTimeKissOfDeath, {Arg(item.status), Arg(item.kiss)});
    case kTimeStatusUnsynchronised: return FormatText(text_id::kTimeUnsynchronised, {Arg(item.status)});
    default: return FormatText(text_id::kTimeNoResponse, {Arg(item.status)});
  }
}

TimeRowTexts FormatTimeRow(TimeServerItem& item) {
  TimeRowTexts row;
  row.cells[0] = item.name;
  row.cells[3] = FormatText(text_id::kTimeHours, {Arg(item.offset / 100)});
  row.cells[4] = TimeStatusText(item);
  CivilTime c;
  if (item.status == 0 && LocalCalendar(item.remoteTime, c)) {
    row.image = kImageGreen;
    row.cells[1] = FormatText(text_id::kTimeTimeDate,
                              {Arg(c.hour), Arg(c.minute), Arg(c.second), Arg(c.year), Arg(c.month), Arg(c.day)});
    if (item.protocol == TimeProtocol::kSntp)
      row.cells[2] = FormatText(text_id::kTimeMilliseconds, {Arg(static_cast<long long>(item.differenceMs))});
    else
      row.cells[2] = FormatText(text_id::kTimeSeconds, {Arg(static_cast<long long>(item.difference))});
    return row;
  }
  item.remoteTime = 0;
  item.difference = kTimeNoDifference;
  row.image = item.status == kTimeStatusResolveFailed ? kImageRed : kImageYellow;
  row.cells[1] = row.cells[2] = LoadText(text_id::kTimeUnknown);
  return row;
}

TimeTick TickTimeItem(TimeServerItem& item) {
  if (item.suspended) {
    // The countdown keeps running, so a resumed row is asked again within a minute.
    item.countdown = item.countdown > 0 ? item.countdown - 1 : kTimeQueryInterval;
    return TimeTick::kNothing;
  }
  if (item.countdown <= 0) {
    if (item.busy) return TimeTick::kNothing;
    item.countdown = kTimeQueryInterval;
    return TimeTick::kQuery;
  }
  if (item.busy) return TimeTick::kNothing;
  --item.countdown;
  if (item.remoteTime != 0) ++item.remoteTime;
  return TimeTick::kRedraw;
}

int CompareTimeItems(const TimeServerItem& a, const TimeServerItem& b, int column) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (column) {
    case 0: return a.name.compare(b.name) < 0 ? -1 : (a.name == b.name ? 0 : 1);
    case 1: return cmp(a.remoteTime, b.remoteTime);
    case 2: return cmp(a.difference, b.difference);
    case 3: return cmp(a.offset, b.offset);
    case 4: return cmp(a.status, b.status);
    default: return 0;
  }
}

std::string LocalTimeLine(int64_t secondsSince1970) {
  CivilTime c;
  if (!LocalCalendar(secondsSince1970, c)) return {};
  auto u = [](int v) { return Arg(static_cast<unsigned>(v)); };
  return FormatText(text_id::kTimeLocalTime, {u(c.hour), u(c.minute), u(c.second), u(c.year), u(c.month), u(c.day)});
}

}  // namespace tralbex
