#include "icmp/trace_settings.h"

#include <algorithm>

#include "icmp/ping_settings.h"
#include "icmp/trace_route.h"
#include "icmp/trace_texts.h"
#include "net/escape.h"

namespace tralbex {

TraceSettings TraceSettings::Load(const SettingsStore& store) {
  TraceSettings s;
  s.maxHops = store.ReadIntSetting(kTraceSection, "MaxHopCount", kDefaultMaxHops);
  s.timeout = store.ReadIntSetting(kTraceSection, "Timeout", kDefaultTimeout);
  s.resolve = store.ReadIntSetting(kTraceSection, "ResolveName", 1) != 0;
  return s;
}

void TraceSettings::Save(SettingsStore& store) const {
  store.WriteIntSetting(kTraceSection, "MaxHopCount", maxHops);
  store.WriteIntSetting(kTraceSection, "Timeout", timeout);
  store.WriteIntSetting(kTraceSection, "ResolveName", resolve ? 1 : 0);
}

TraceSettings ClampTraceSettings(TraceSettings s) {
  s.maxHops = std::clamp(s.maxHops, TraceSettings::kMinMaxHops, TraceSettings::kMaxMaxHops);
  s.timeout = std::max(s.timeout, TraceSettings::kMinTimeout);
  return s;
}

std::string TraceClampNote(const TraceSettings& asked, const TraceSettings& used) {
  return ClampNote({{"Maximum Hopcount", asked.maxHops, used.maxHops}, {"Timeout", asked.timeout, used.timeout}});
}

int ChooseTraceMode(int rawSock, RawRequest request, IcmpAccess access) {
  switch (ChooseIcmpTransport(rawSock, request, access)) {
    case IcmpTransport::kDatagram:
      return kTraceModeEcho;
    case IcmpTransport::kRaw:
      return rawSock != kRawSockDatagram ? rawSock : kTraceModeRawIcmp;
    case IcmpTransport::kNone:
      break;
  }
  return kTraceModeNone;
}

intptr_t EncodeTraceHop(TraceHopNote note) {
  return static_cast<intptr_t>(note.hop & 0xFFFF) << 16 | static_cast<intptr_t>(note.state & 0xFFFF);
}

TraceHopNote DecodeTraceHop(intptr_t lParam) {
  return {static_cast<int>((lParam >> 16) & 0xFFFF), static_cast<int>(lParam & 0xFFFF)};
}

intptr_t EncodeTraceEnd(int lastHop, int lastStatus) {
  return static_cast<intptr_t>(lastHop & 0xFFFF) << 16 | static_cast<intptr_t>(lastStatus & 0xFFFF);
}

TraceEndNote DecodeTraceEnd(intptr_t lParam) {
  return {static_cast<int>((lParam >> 16) & 0xFFFF), static_cast<int>(lParam & 0xFFFF)};
}

std::string TraceStartLine(std::string_view host) {
  return FormatLine("Trace %s; Start time %s\r\n", OneLine(host).c_str(), TraceTimeText().c_str());
}

std::string TraceEndLine() { return FormatLine("End time %s\r\n", TraceTimeText().c_str()); }

}  // namespace tralbex
