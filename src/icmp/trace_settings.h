// What the TraceRoute page and `tralbex-cli trace` share, free of Qt: the settings of section "Trace"
// with their defaults and clamps, and the start and end lines of a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/raw_sock.h"
#include "net/settings.h"

namespace tralbex {

inline constexpr const char* kTraceSection = "Trace";

struct TraceSettings {
  static constexpr int kDefaultMaxHops = 32;
  static constexpr int kDefaultTimeout = 5000;
  // A hop is a time to live, which is one byte: no trace goes past 255 hops.
  static constexpr int kMinMaxHops = 5;
  static constexpr int kMaxMaxHops = 255;
  static constexpr int kMinTimeout = 900;
  static constexpr int kMaxTimeout = 32767;  // the page's spin range

  int maxHops = kDefaultMaxHops;  // "MaxHopCount"
  int timeout = kDefaultTimeout;  // "Timeout", ms per echo
  bool resolve = true;            // "ResolveName"

  // The stored values, unclamped (the page shows them as stored until Start).
  static TraceSettings Load(const SettingsStore& store);
  void Save(SettingsStore& store) const;
};

// The values a Start uses: the hop count within 5..255, the time-out at least 900 ms (the page's spin
// keeps it at most 32767).
TraceSettings ClampTraceSettings(TraceSettings s);

// What the clamps changed ("Timeout 100 raised to 900", ...), empty when nothing was.
std::string TraceClampNote(const TraceSettings& asked, const TraceSettings& used);

// The engine a trace uses (kTraceModeEcho, kTraceModeRawIp or kTraceModeRawIcmp; see trace_route.h), or
// kTraceModeNone when the system allows no ICMP at all. `rawSock` is the "RawSock" setting, or the mode
// of the engine a command line forced. A raw engine refused falls back to the echo engine and the echo
// engine refused to raw ICMP, as ChooseIcmpTransport decides.
inline constexpr int kTraceModeNone = -1;
int ChooseTraceMode(int rawSock, RawRequest request, IcmpAccess access);

// The echo-service engine's notifications (see trace_route.h), packed and unpacked in one place.
inline constexpr uintptr_t kTraceRunEnded = 0xFF;  // WM_TOOL_NOTIFY0's wParam at the end of the hop loop
inline constexpr uintptr_t kTraceRoundEnded = 0xFE;  // ... at the end of a round that more rounds follow
struct TraceHopNote {    // WM_TOOL_NOTIFY1's lParam
  int hop = 0;
  int state = 0;         // 0 the hop starts; kHopAnswered or kHopNoAnswer at its end
};
struct TraceEndNote {    // WM_TOOL_NOTIFY0 (kTraceRunEnded, lParam)
  int lastHop = 0;
  int lastStatus = 0;    // low 16 bits of the last status: 0 when the destination answered
  bool Reached() const { return lastStatus == 0; }
};
intptr_t EncodeTraceHop(TraceHopNote note);
TraceHopNote DecodeTraceHop(intptr_t lParam);
intptr_t EncodeTraceEnd(int lastHop, int lastStatus);
TraceEndNote DecodeTraceEnd(intptr_t lParam);

// "Trace HOST; Start time DATE TIME" and "End time DATE TIME", CR LF at the end.
std::string TraceStartLine(std::string_view host);
std::string TraceEndLine();

}  // namespace tralbex
