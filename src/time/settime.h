// The clock-setting mode: `tralbex -settime HOST [OFFSET]` asks HOST for the time, sets the clock and
// ends without a window. This is the part without any user interface; the mode's front end shows the
// message in a message box or on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "time/clock_setter.h"
#include "time/time_query.h"

namespace tralbex {

inline constexpr int kSetTimeAttempts = 3;

// The arguments after the program name as one command line, joined by single blanks.
std::string JoinCommandLine(const std::vector<std::string>& args);

struct SetTimeCommand {
  std::string host;
  int offset = 0;                 // hundredths of an hour
  TimeProtocol protocol = TimeProtocol::kTime;
  bool protocolGiven = false;     // "--protocol" was on the line (else the Time page's setting decides)
  std::string badText;            // the offending word when Parse answers kBadOffset / kBadProtocol
};

enum class SetTimeParse {
  kNotSelected,  // not "-settime " (any case) followed by a host: the normal start goes on
  kRun,
  kBadOffset,    // the offset is not a number from -1200 to +1200
  kBadProtocol,  // --protocol names neither time nor sntp
};

// The command line selects the mode when its first 9 characters are "-settime " in any case. The host
// is the text up to the next blank; after it come an optional offset (sign and digits) and an
// optional "--protocol time|sntp", in any order.
SetTimeParse ParseSetTimeCommandLine(std::string_view commandLine, SetTimeCommand& command);

struct SetTimeOutcome {
  int exitCode = 1;     // 0 the clock was set (or, in a dry run, would have been)
  std::string message;  // the text of the message box, CR LF line ends
  int64_t secondsSet = 0;
};

// Asks the server (up to kSetTimeAttempts times, stopping at the first answer), adds the offset and
// hands the result to `setter`; a null setter is a dry run that sets nothing. `base` supplies the
// port and time-out (tests); its host and protocol are taken from the command.
SetTimeOutcome RunSetTime(const SetTimeCommand& command, ClockSetter* setter, TimeRequest base = {});

// The message for a command line that Parse refused.
std::string SetTimeParseMessage(SetTimeParse result, const SetTimeCommand& command);

}  // namespace tralbex
