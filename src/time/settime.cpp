#include "time/settime.h"

#include "net/string_util.h"
#include "net/text_ids.h"
#include "net/texts.h"
#include "time/time_value.h"

namespace tralbex {

namespace {

constexpr std::string_view kSelector = "-settime ";

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    std::size_t end = text.find(' ');
    words.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
  }
  return words;
}

std::string CalendarMessage(unsigned id, int64_t seconds) {
  CivilTime c;
  LocalCalendar(seconds, c);
  return FormatText(id, {Arg(c.year), Arg(c.month), Arg(c.day), Arg(c.hour), Arg(c.minute), Arg(c.second)});
}

}  // namespace

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) line += ' ';
    line += args[i];
  }
  return line;
}

SetTimeParse ParseSetTimeCommandLine(std::string_view commandLine, SetTimeCommand& command) {
  if (!StartsWithNoCase(commandLine, kSelector)) return SetTimeParse::kNotSelected;
  std::string_view rest = commandLine.substr(kSelector.size());
  std::size_t blank = rest.find(' ');
  command.host = std::string(rest.substr(0, blank));
  if (command.host.empty()) return SetTimeParse::kNotSelected;
  if (blank == std::string_view::npos) return SetTimeParse::kRun;
  std::vector<std::string_view> words = Words(rest.substr(blank + 1));
  bool offsetSeen = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w == "--protocol" || w.starts_with("--protocol=")) {
      std::string_view name = w.size() > 10 ? w.substr(11) : (i + 1 < words.size() ? words[++i] : "");
      command.protocolGiven = true;
      if (!ParseTimeProtocol(name, command.protocol)) {
        command.badText = std::string(name);
        return SetTimeParse::kBadProtocol;
      }
      continue;
    }
    if (offsetSeen || !ParseOffset(w, command.offset)) {
      command.badText = std::string(w);
      return SetTimeParse::kBadOffset;
    }
    offsetSeen = true;
  }
  return SetTimeParse::kRun;
}

std::string SetTimeParseMessage(SetTimeParse result, const SetTimeCommand& command) {
  if (result == SetTimeParse::kBadProtocol) return FormatText(text_id::kTimeSetBadProtocol, {Arg(command.badText)});
  return FormatText(text_id::kTimeSetBadOffset, {Arg(command.badText)});
}

SetTimeOutcome RunSetTime(const SetTimeCommand& command, ClockSetter* setter, TimeRequest base) {
  SetTimeOutcome outcome;
  base.host = command.host;
  base.protocol = command.protocol;
  TimeAnswer answer;
  for (int attempt = 0; attempt < kSetTimeAttempts; ++attempt) {
    answer = QueryTime(base);
    // A kiss-o'-death asks the client to stop sending to that server (RFC 4330): no second try.
    if (answer.status == 0 || answer.status == kTimeStatusResolveFailed || answer.status == kTimeStatusKissOfDeath)
      break;
  }
  if (answer.status == kTimeStatusResolveFailed) {
    outcome.message = FormatText(text_id::kTimeSetFailedResolve, {Arg(command.host)});
    return outcome;
  }
  if (answer.status != 0) {
    outcome.message = FormatText(text_id::kTimeSetNoResponse, {Arg(command.host), Arg(answer.status)});
    return outcome;
  }
  const int64_t shiftMs = static_cast<int64_t>(command.offset) * kSecondsPerOffsetUnit * 1000;
  const ClockTarget target = ClockTargetOf(answer, command.protocol, shiftMs, NowMilliseconds());
  outcome.secondsSet = target.seconds;
  if (!setter) {
    outcome.exitCode = 0;
    outcome.message = CalendarMessage(text_id::kTimeSetDryRun, outcome.secondsSet);
    return outcome;
  }
  if (int error = setter->SetClock(target.seconds, target.milliseconds); error != 0) {
    outcome.message = FormatText(text_id::kTimeSetNotSet, {Arg(ClockSetErrorText(error))});
    return outcome;
  }
  outcome.exitCode = 0;
  outcome.message = CalendarMessage(text_id::kTimeSetDone, outcome.secondsSet);
  return outcome;
}

}  // namespace tralbex
