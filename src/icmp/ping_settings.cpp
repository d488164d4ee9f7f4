#include "icmp/ping_settings.h"

#include <tuple>

#include "icmp/echo.h"
#include "icmp/ping_worker.h"
#include "net/escape.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {
}  // namespace

PingSettings PingSettings::Load(const SettingsStore& store) {
  PingSettings p;
  p.size = store.ReadIntSetting(kPingSection, "PktSize", p.size);
  p.count = store.ReadIntSetting(kPingSection, "PktCount", p.count);
  p.timeout = store.ReadIntSetting(kPingSection, "Timeout", p.timeout);
  p.delay = store.ReadIntSetting(kPingSection, "Delay", p.delay);
  return p;
}

void PingSettings::Save(SettingsStore& store) const {
  store.WriteIntSetting(kPingSection, "PktSize", size);
  store.WriteIntSetting(kPingSection, "PktCount", count);
  store.WriteIntSetting(kPingSection, "Timeout", timeout);
  store.WriteIntSetting(kPingSection, "Delay", delay);
}

PingSettings ClampPingSettings(PingSettings p) {
  constexpr int kEndlessCount = 32767;
  constexpr int kLongRun = 1000;
  constexpr int kLongRunMaxSize = 256;
  constexpr int kMinSize = 56;
  constexpr int kMaxSize = 16383;
  constexpr int kMinTimeout = 500;
  if (p.count < 1) p.count = kEndlessCount;
  if (p.count > kLongRun) {
    if (p.delay < 1) p.delay = 1;
    if (p.size > kLongRunMaxSize) p.size = kLongRunMaxSize;
  }
  if (p.size < kMinSize) p.size = kMinSize;
  if (p.size > kMaxSize) p.size = kMaxSize;
  if (p.delay < 1) p.delay = 0;
  if (p.timeout < kMinTimeout) p.timeout = kMinTimeout;
  return p;
}

std::string ClampNote(std::initializer_list<std::tuple<const char*, int, int>> fields) {
  std::string note;
  for (const auto& [name, asked, used] : fields) {
    if (asked == used) continue;
    if (!note.empty()) note += "; ";
    note += std::string(name) + " " + std::to_string(asked) + (used > asked ? " raised to " : " lowered to ") +
            std::to_string(used);
  }
  return note;
}

std::string PingClampNote(const PingSettings& asked, const PingSettings& used) {
  return ClampNote({{"Count", asked.count, used.count},
                    {"Delay", asked.delay, used.delay},
                    {"Size", asked.size, used.size},
                    {"Timeout", asked.timeout, used.timeout}});
}

std::string PingStartLine(std::string_view host, const PingSettings& p) {
  return FormatPrintfText(text_id::kPingStartLine, {OneLine(host), std::to_string(p.count), std::to_string(p.timeout),
                                           std::to_string(p.size), std::to_string(p.delay), LocalDateTimeText()});
}

std::string PingEndLine() { return FormatPrintfText(text_id::kPingEndLine, {LocalDateTimeText()}); }

IcmpTransport PingTransport(const MachineSettings& machine, const SettingsStore& user, RawRequest how,
                            IcmpAccess access, std::string_view stackDescription) {
  return ChooseIcmpTransport(ConfiguredRawSock(machine, user, stackDescription), how, access);
}

intptr_t EncodePingCounts(unsigned high, unsigned low) {
  return static_cast<intptr_t>((high & 0xFFFFu) << 16 | (low & 0xFFFFu));
}

PingEchoDone DecodePingEchoDone(intptr_t lParam) {
  const auto bits = static_cast<uintptr_t>(lParam);
  return {static_cast<unsigned>(bits >> 16 & 0xFFFF), static_cast<unsigned>(bits & 0xFFFF)};
}

PingRunEnded DecodePingRunEnded(intptr_t lParam) {
  const auto bits = static_cast<uintptr_t>(lParam);
  return {static_cast<unsigned>(bits >> 16 & 0xFFFF), static_cast<unsigned>(bits & 0xFFFF)};
}

intptr_t EncodePingPace(unsigned maxRoundTrip) { return static_cast<intptr_t>((maxRoundTrip + 10) & 0xFFFFu) << 16; }

int DecodePingPace(intptr_t lParam) { return static_cast<int>(static_cast<uintptr_t>(lParam) >> 16 & 0xFFFF); }

}  // namespace tralbex
