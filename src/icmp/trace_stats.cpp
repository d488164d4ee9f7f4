#include "icmp/trace_stats.h"

#include "icmp/trace_texts.h"
#include "net/resolve.h"

namespace tralbex {

void TraceStats::Reset() {
  std::lock_guard lock(mutex_);
  hops_.clear();
  rounds_ = 0;
}

TraceHopStats& TraceStats::At(int hop) {
  while (static_cast<int>(hops_.size()) < hop) {
    TraceHopStats empty;
    empty.hop = static_cast<int>(hops_.size()) + 1;
    hops_.push_back(std::move(empty));
  }
  return hops_[static_cast<std::size_t>(hop - 1)];
}

void TraceStats::RecordEcho(int hop, bool answered, uint32_t address, uint64_t micros, int status) {
  if (hop < 1) return;
  std::lock_guard lock(mutex_);
  TraceHopStats& h = At(hop);
  ++h.sent;
  h.lastStatus = status;
  if (answered) {
    if (h.address != address) h.hostName.clear();
    h.address = address;
    h.micros.push_back(micros);
  } else {
    ++h.lost;
  }
}

void TraceStats::SetHostName(int hop, const std::string& name) {
  if (hop < 1) return;
  std::lock_guard lock(mutex_);
  At(hop).hostName = name;
}

void TraceStats::EndRound() {
  std::lock_guard lock(mutex_);
  ++rounds_;
}

std::vector<TraceHopStats> TraceStats::Hops() const {
  std::lock_guard lock(mutex_);
  return hops_;
}

TraceHopStats TraceStats::Hop(int hop) const {
  std::lock_guard lock(mutex_);
  if (hop < 1 || hop > static_cast<int>(hops_.size())) return {};
  return hops_[static_cast<std::size_t>(hop - 1)];
}

int TraceStats::Rounds() const {
  std::lock_guard lock(mutex_);
  return rounds_;
}

std::string FormatTraceStatsTable(const std::vector<TraceHopStats>& hops) {
  std::string text = FormatLine("%3s  %-15s  %5s  %5s  %6s  %7s  %7s  %7s  %7s  %s\r\n", "Hop", "Address", "Sent",
                                "Lost", "Loss%", "Best", "Avg", "Worst", "Dev", "Host Name");
  for (const TraceHopStats& h : hops) {
    if (h.sent == 0) continue;
    const std::string address = h.micros.empty() ? "*" : FormatAddress(h.address);
    std::string best = "-", avg = "-", worst = "-", dev = "-";
    if (!h.micros.empty()) {
      const RoundTripStats t = h.Times();
      best = FormatMs(t.minMs);
      avg = FormatMs(t.avgMs);
      worst = FormatMs(t.maxMs);
      dev = FormatMs(t.mdevMs);
    }
    text += FormatLine("%3d  %-15s  %5u  %5u  %6.1f  %7s  %7s  %7s  %7s  %s", h.hop, address.c_str(), h.sent, h.lost,
                       h.LossPercent(), best.c_str(), avg.c_str(), worst.c_str(), dev.c_str(), h.hostName.c_str());
    // No trailing blanks when there is no name.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += "\r\n";
  }
  return text;
}

}  // namespace tralbex
