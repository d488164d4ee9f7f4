// The start-up mode `tralbex -settime HOST [OFFSET]`: sets the clock and ends without the main window.
// With a display the message is a message box captioned "Tralbex"; without one it goes to standard
// error. The exit status is 0 when the clock was set, 1 otherwise.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "time/clock_setter.h"
#include "time/time_query.h"

namespace tralbex {

// Where the mode's message goes: (text, is an error).
using SetTimeMessageSink = std::function<void(const std::string& text, bool error)>;

// The mode with everything it touches given: the clock, the message sink, the Time settings store's
// protocol (when the line names none) and the query's port and time-out (tests). Returns true when the
// command line selected the mode.
bool TimeSetMode(const std::vector<std::string>& args, ClockSetter& clock, const SetTimeMessageSink& show,
                 TimeProtocol settingsProtocol, int& exitCode, TimeRequest base = {});

// True when a window system can be reached (a display named and a platform that is not offscreen).
bool DisplayAvailable();

}  // namespace tralbex

// The registered start-up mode: the real clock, the user's Time settings, a message box or stderr.
bool RunSetTimeMode(const std::vector<std::string>& args, int& exitCode);
