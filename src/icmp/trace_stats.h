// Per-hop figures of a trace that is repeated (the "Continuous" box, `tralbex-cli trace --continuous N`):
// every echo a hop was sent counts, its reply (a time-exceeded, the destination's echo reply or a
// router's error) gives a round trip, and what never came back counts as lost. The engine records
// into it on its worker; the page and the CLI read copies.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/time_text.h"

namespace tralbex {

struct TraceHopStats {
  int hop = 0;
  uint32_t address = 0;        // the latest replying address, network order; 0 when none replied yet
  std::string hostName;        // its reverse name when names are resolved
  int lastStatus = 0;          // the status of the latest echo (0, 11013, a failure ...)
  unsigned sent = 0;
  unsigned lost = 0;
  std::vector<uint64_t> micros;  // every round trip, for best, average, worst and deviation

  RoundTripStats Times() const { return ComputeRoundTripStats(micros); }
  double LossPercent() const { return sent ? 100.0 * lost / sent : 0.0; }
};

class TraceStats {
 public:
  void Reset();
  // One echo to `hop` (1-based): answered with `micros` from `address`, or lost with `status`.
  void RecordEcho(int hop, bool answered, uint32_t address, uint64_t micros, int status);
  void SetHostName(int hop, const std::string& name);
  void EndRound();
  // A copy of the hops so far, hop 1 first; hops never probed are absent at the end only (a hop in
  // between is there with sent 0).
  std::vector<TraceHopStats> Hops() const;
  TraceHopStats Hop(int hop) const;  // hop 0 (empty) when not probed
  int Rounds() const;                // completed rounds

 private:
  TraceHopStats& At(int hop);
  mutable std::mutex mutex_;
  std::vector<TraceHopStats> hops_;
  int rounds_ = 0;
};

// The figures as a table, one row per hop probed, as the CLI prints it at the end of a repeated trace:
//   Hop  Address          Sent  Lost  Loss%    Best     Avg   Worst     Dev  Host Name
// Times in milliseconds as FormatMs writes them; a hop that never answered shows "*" for its address
// and "-" for its times. Lines end in CR LF like the engine's.
std::string FormatTraceStatsTable(const std::vector<TraceHopStats>& hops);

}  // namespace tralbex
