// The Throughput tool's engine: a series of packets of growing size sent as ICMP echoes or through the
// TCP echo service, each round trip timed in microseconds, and the page's running totals, lines and
// summary. Free of Qt; the page and `tralbex-cli throughput` share all of it.
//
// The worker reports through WM_TOOL_RUNSTATE, synchronously:
//   (0, 0)                  the run has started (the ICMP service is there or the TCP connection is up);
//   (elapsed µs, bytes)     one packet of that size made the round trip in that time;
//   (kMeterFailed, error)   a packet failed with that error or ICMP status number;
//   (kMeterFailed, kMeterFailed)  the run has ended.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/probe_context.h"
#include "net/settings.h"
#include "net/sinks.h"

namespace tralbex {

inline constexpr uintptr_t kMeterFailed = static_cast<uintptr_t>(-1);

// Settings section "Meter" and its values, with their defaults.
inline constexpr const char* kMeterSection = "Meter";
struct MeterSettings {
  int size = 1024;     // "PktSize", the largest packet, bytes
  int count = 50;      // "PktCount"
  int timeout = 1000;  // "Timeout", ms per wait
  int delay = 1000;    // "Delay", ms between packets
  int useTcp = 0;      // "UseTCP"
};
MeterSettings LoadMeterSettings(const SettingsStore& store);
void SaveMeterSettings(SettingsStore& store, const MeterSettings& settings);

// The clamps of Start: size 56..16383; a count above 100 is 100 and below 1 is 10; a delay below 100 is
// 100; a time-out below 500 is 500. (The fields' spins keep every value within 1..32767.)
inline constexpr int kMeterMinSize = 56;
inline constexpr int kMeterMaxSize = 16383;
inline constexpr int kMeterMaxCount = 100;
inline constexpr int kMeterDefaultCount = 10;
inline constexpr int kMeterMinDelay = 100;
inline constexpr int kMeterMinTimeout = 500;
MeterSettings ClampMeterSettings(MeterSettings s);

// The packet sizes of a run with largest size `size` and `count` packets: the first is 1024 when
// size > 1024 and count > 2, else size / count, and at least 56; each next one grows by size / count,
// capped at size.
std::vector<unsigned> MeterPacketSizes(unsigned size, unsigned count);

// "N bits/sec", "N.NN kilobits/sec" from 1000, "N.NN megabits/sec" from 1,000,000 (fractions cut).
std::string RateText(uint64_t bitsPerSecond);

// One answered packet as the page shows it.
struct MeterPacket {
  unsigned number = 0;      // packets so far, this one included
  unsigned bytes = 0;       // one direction (at least 1)
  uint32_t micros = 0;      // the round trip (at least 1)
  uint64_t rate = 0;        // bits per second, both directions
  std::string line;         // "Pkt:...\tSent:...\tTime:...\tThroughput: ...\r\n"
};

// The page's running totals: fed by the worker's reports, kept until the next start.
class MeterStats {
 public:
  inline static constexpr std::size_t kSamples = 100;

  // Zeroes the counters and samples ("started").
  void Reset();
  // Counts one answered packet. Rates are taken from the µs, so a LAN round trip well below a
  // millisecond is not counted as a whole one.
  MeterPacket Packet(uint32_t micros, uint32_t bytes);
  // "%u bytes in %s ms. average %s\r\n" (the running status; the time as FormatMicros writes it).
  std::string StatusText() const;
  // The closing line: "%u packets, %u bytes in %s ms. average:%s median:%s\r\n"; "no response" as
  // the average when nothing came back.
  std::string Summary() const;
  // The median of the kept samples, bits per second.
  uint64_t Median() const;

  unsigned packets() const { return packets_; }
  uint64_t totalMicros() const { return totalMicros_; }
  unsigned totalBytes() const { return totalBytes_; }
  uint64_t average() const { return average_; }  // bytes per second, both directions

 private:
  unsigned packets_ = 0;
  uint64_t totalMicros_ = 0;
  unsigned totalBytes_ = 0;
  uint64_t average_ = 0;
  std::array<uint64_t, kSamples> samples_{};
};

// What one worker report means for the page and the CLI.
struct MeterEvent {
  enum Kind { kStarted, kPacket, kFailed, kEnded } kind = kStarted;
  MeterPacket packet;  // kPacket
  int error = 0;       // kFailed: the error or ICMP status number
  std::string output;  // text to append: the packet line, or the end line and the summary
  std::string status;  // the status line's new text (kStarted: empty)
};
// Applies one report (wParam, lParam of WM_TOOL_RUNSTATE) to the totals.
MeterEvent HandleMeterReport(MeterStats& stats, uintptr_t wParam, intptr_t lParam);

// The start line: "Check HOST COUNT/SIZE/TIMEOUT/DELAY; Start time DATE\r\n".
std::string MeterStartLine(std::string_view host, const MeterSettings& s);
// "End time DATE\r\n".
std::string MeterEndLine();

// One echo of request.dataSize bytes towards request.target (EchoOnce in the program; tests may script it).
using MeterEchoFunction = std::function<int(ProbeContext&)>;

struct MeterRequest {
  std::string host;
  MeterSettings settings;          // clamped
  uint16_t port = 7;               // the TCP echo service
  OutputWindow* output = nullptr;  // the failure lines
  PageWindow* page = nullptr;      // the reports above
  RunState* stop = nullptr;        // the page's run state
  TraceSink* trace = nullptr;
  MeterEchoFunction echo;          // the ICMP path's echo; empty: EchoOnce
};

// The worker's body on the calling thread; sets the run state Idle at its end.
void RunMeter(MeterRequest request);
// Starts RunMeter on a thread of its own (`keep` receives it to join, otherwise it is detached).
// False when no thread could be made.
bool StartMeter(MeterRequest request, std::thread* keep = nullptr);

}  // namespace tralbex
