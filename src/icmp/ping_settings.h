// What the Ping page and `tralbex-cli ping` share, free of Qt: the settings of section "Ping" with
// their defaults and clamps, the start and end lines, the choice of transport, and the worker's
// notifications in typed form.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <string>
#include <string_view>

#include "net/ini_settings.h"
#include "net/raw_sock.h"
#include "net/settings.h"
#include "net/sinks.h"

namespace tralbex {

inline constexpr const char* kPingSection = "Ping";

struct PingSettings {
  int count = 5;        // "PktCount"
  int delay = 1;        // "Delay", seconds
  int size = 50;        // "PktSize", data bytes
  int timeout = 5000;   // "Timeout", ms

  static PingSettings Load(const SettingsStore& store);
  void Save(SettingsStore& store) const;
};

// The clamps applied at Start (the page and the CLI share them), in this order: a count below 1
// means 32767; above 1000 echoes the delay is at least 1 s and the size at most 256; the size lies
// in 56..16383; a delay below 1 is 0; the time-out is at least 500 ms.
PingSettings ClampPingSettings(PingSettings p);

// What the clamps changed, for the status line: "Size 50 raised to 56" and the like, joined by "; ";
// empty when every value was taken as given.
std::string PingClampNote(const PingSettings& asked, const PingSettings& used);

// The note above for any named fields (name, asked, used); shared with the trace's settings.
std::string ClampNote(std::initializer_list<std::tuple<const char*, int, int>> fields);

// "Ping HOST COUNT/TIMEOUT/SIZE/DELAY; Start time DATE TIME" and "End time DATE TIME", CR LF at the end.
std::string PingStartLine(std::string_view host, const PingSettings& p);
std::string PingEndLine();

// The transport of a run: the RawSock in force (machine-wide, else the user's) as `how` asks, weighed
// against what the system allows. The Ping page and the CLI both decide through this.
IcmpTransport PingTransport(const MachineSettings& machine, const SettingsStore& user, RawRequest how,
                            IcmpAccess access, std::string_view stackDescription = {});

// The worker's notifications (see ping_worker.h), packed and unpacked in one place.
struct PingEchoDone {     // WM_TOOL_NOTIFY2's lParam
  unsigned received = 0;  // echoes answered so far
  unsigned sequence = 0;  // the echo just done
};
struct PingRunEnded {     // WM_TOOL_NOTIFY0 (kPingRunEnded, lParam)
  unsigned received = 0;
  unsigned sent = 0;
};
inline constexpr uintptr_t kPingRunEnded = 255;
// The counts travel as 16 bits each, as the page has always read them.
intptr_t EncodePingCounts(unsigned high, unsigned low);
PingEchoDone DecodePingEchoDone(intptr_t lParam);
PingRunEnded DecodePingRunEnded(intptr_t lParam);
// WM_TOOL_NOTIFY1's lParam: the animation's pace (the slowest round trip so far + 10) in the high word.
intptr_t EncodePingPace(unsigned maxRoundTrip);
int DecodePingPace(intptr_t lParam);

}  // namespace tralbex
