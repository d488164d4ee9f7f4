#include "scan/scan.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "dns/codec.h"
#include "icmp/echo.h"
#include "net/local_config.h"
#include "net/resolve.h"
#include "net/string_util.h"
#include "net/text_ids.h"
#include "net/texts.h"
#include "net/trace.h"
#include "scan/probes.h"

namespace tralbex {

// ---- Services and settings -------------------------------------------------------------------------------

bool ParseScanServices(std::string_view list, uint32_t& bits, std::string* bad) {
  bits = 0;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = Trim(list.substr(0, comma), " ");
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (name.empty()) continue;
    bool found = false;
    for (const auto& s : kScanServices) {
      if (EqualsNoCase(name, s.name)) {
        bits |= s.bit;
        found = true;
      }
    }
    if (!found) {
      if (bad) *bad = std::string(name);
      return false;
    }
  }
  return true;
}

int ClampScanTimeout(int ms) { return std::clamp(ms, kScanMinTimeout, kScanMaxTimeout); }

ScanSettings LoadScanSettings(const SettingsStore& store) {
  ScanSettings s;
  s.timeout = ClampScanTimeout(store.ReadIntSetting(kScanSection, "Timeout", kScanDefaultTimeout));
  s.port1 = store.ReadIntSetting(kScanSection, "Port1", kScanDefaultPort1);
  s.port2 = store.ReadIntSetting(kScanSection, "Port2", kScanDefaultPort2);
  return s;
}

void SaveScanSettings(SettingsStore& store, const ScanSettings& settings) {
  store.WriteIntSetting(kScanSection, "Timeout", ClampScanTimeout(settings.timeout));
  store.WriteIntSetting(kScanSection, "Port1", settings.port1);
  store.WriteIntSetting(kScanSection, "Port2", settings.port2);
}

ScanProfile ReadScanProfile(const SettingsStore& legacy) {
  ScanProfile p;
  p.resolve = legacy.ReadIntSetting(kLegacySection, "ScanResolve", 0);
  const int mask = legacy.ReadIntSetting(kLegacySection, "ScanMask", static_cast<int>(kScanAllIp));
  p.mask = mask == 0 ? kScanAllIp : static_cast<uint32_t>(mask);
  if (legacy.ReadIntSetting(kLegacySection, "ScanSNMP", 0) != 0) p.mask |= kScanSnmp;
  return p;
}

std::string LegacyProfilePath() {
  if (const char* env = std::getenv("TRALBEX_LEGACY_PROFILE"); env && *env) return env;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = home;
    base += "/.config";
  } else {
    base.push_back('.');  // not base = ".": GCC 12 at -O3 warns falsely (-Wrestrict) on that
  }
  base += "/Orvalent/profile.ini";
  return base;
}

// ---- The range ---------------------------------------------------------------------------------------------

uint64_t ScanAddressCount(const ScanRange& r) {
  const int lastD = std::min<int>(r.d2, 254);
  if (r.c2 < r.c1 || lastD < r.d1) return 0;
  return uint64_t(r.c2 - r.c1 + 1) * uint64_t(lastD - r.d1 + 1);
}

std::string ScanStartText(const ScanRange& r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", r.a, r.b, r.c1, r.d1);
  return buf;
}

std::string ScanEndText(const ScanRange& r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", r.a, r.b, r.c2, r.d2);
  return buf;
}

RangeCheck CheckScanRange(const ScanRangeFields& fields, ScanRange& range, std::array<int, 6>& clamped) {
  std::array<long long, 6> v{};
  for (std::size_t i = 0; i < 6; ++i) {
    std::string_view t = Trim(fields.text[i], " ");
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return RangeCheck::kNotNumber;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v[i]);
    if (ec == std::errc::result_out_of_range) {
      v[i] = t.front() == '-' ? -1 : 256;  // clamps like any other number out of range
    } else if (ec != std::errc() || end != t.data() + t.size()) {
      return RangeCheck::kNotNumber;
    }
  }
  // Fields: 0..3 start a.b.c.d, 4 end third byte, 5 end fourth byte.
  if (v[4] < v[2]) return RangeCheck::kReversed;
  if (v[5] < v[3]) return RangeCheck::kReversed;
  for (std::size_t i = 0; i < 6; ++i) clamped[i] = static_cast<int>(std::clamp<long long>(v[i], 0, 255));
  range.a = static_cast<uint8_t>(clamped[0]);
  range.b = static_cast<uint8_t>(clamped[1]);
  range.c1 = static_cast<uint8_t>(clamped[2]);
  range.d1 = static_cast<uint8_t>(clamped[3]);
  range.c2 = static_cast<uint8_t>(clamped[4]);
  range.d2 = static_cast<uint8_t>(clamped[5]);
  if (ScanAddressCount(range) > kScanMaxAddresses) return RangeCheck::kTooLarge;
  return RangeCheck::kOk;
}

std::string RangeCheckMessage(RangeCheck check) {
  switch (check) {
    case RangeCheck::kOk: return {};
    case RangeCheck::kNotNumber: return "Each address field takes a number from 0 to 255.";
    case RangeCheck::kReversed: return kRangeReversedText;
    case RangeCheck::kTooLarge: return "A scan covers at most 65,536 addresses.";
  }
  return {};
}

bool CheckScanPorts(int first, int last, std::string* message) {
  if (first < 1 || last > 65535 || first > last) {
    if (message) *message = "Ports take numbers from 1 to 65535, the first not above the last.";
    return false;
  }
  return true;
}

ScanRange DefaultScanRange(uint32_t address, uint32_t mask, uint32_t firstOwnAddress) {
  ScanRange r;
  if (address != 0 && mask != 0) {
    const uint32_t a = ntohl(address), m = ntohl(mask);
    const uint32_t net = a & m, bcast = net | ~m;
    r.a = static_cast<uint8_t>(net >> 24);
    r.b = static_cast<uint8_t>(net >> 16);
    r.c1 = static_cast<uint8_t>(net >> 8);
    r.d1 = static_cast<uint8_t>((net & 0xFF) + 1);
    r.c2 = static_cast<uint8_t>(bcast >> 8);
    r.d2 = static_cast<uint8_t>((bcast & 0xFF) - 1);
    return r;
  }
  const uint32_t own = ntohl(firstOwnAddress);
  r.a = static_cast<uint8_t>(own >> 24);
  r.b = static_cast<uint8_t>(own >> 16);
  r.c1 = r.c2 = static_cast<uint8_t>(own >> 8);
  r.d1 = 1;
  r.d2 = 254;
  return r;
}

ScanRange DefaultScanRange() {
  uint32_t address = 0, gateway = 0, mask = 0;
  LocalConfiguration(address, gateway, mask);
  const auto& own = LocalAddresses();
  return DefaultScanRange(address, mask, own[1] != 0 ? own[1] : own[0]);
}

// ---- Results -----------------------------------------------------------------------------------------------

std::string PaddedAddress(uint32_t addressNetworkOrder) {
  const uint32_t h = ntohl(addressNetworkOrder);
  char buf[20];
  std::snprintf(buf, sizeof buf, "%03u.%03u.%03u.%03u", h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF);
  return buf;
}

std::string_view ResultKey(std::string_view line) { return line.substr(0, line.find_first_of(" \t")); }

void ScanResults::AddResultLine(std::string line) {
  const std::string_view key = ResultKey(line);
  std::lock_guard lock(mutex_);
  auto same = std::find_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
    return StartsWithNoCase(l, key);
  });
  if (same != lines_.end()) lines_.erase(same);
  lines_.insert(std::upper_bound(lines_.begin(), lines_.end(), line), std::move(line));
}

void ScanResults::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

std::vector<std::string> ScanResults::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t ScanResults::Size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::string ScanExitText(const ScanRange& r, uint8_t c, uint8_t d) {
  return FormatText(text_id::kScanExitAt, {Arg(unsigned{r.a}), Arg(unsigned{r.b}), Arg(unsigned{c}), Arg(unsigned{d})});
}

// ---- A host ----------------------------------------------------------------------------------------------------

bool DnsReplyMatches(std::span<const uint8_t> query, std::span<const uint8_t> reply) {
  // The ID is the first word of both; the top bit of the third byte marks a response.
  return query.size() >= 2 && reply.size() >= 3 && reply[0] == query[0] && reply[1] == query[1] &&
         (reply[2] & 0x80) != 0;
}

namespace {

bool Stopping(const ScanJob& job) { return job.runState->load() != Running; }

ProbeContext HostContext(const ScanJob& job, uint32_t address, unsigned* elapsed, int* result) {
  ProbeContext c;
  c.trace = job.trace;
  c.RetryFactor = job.slow ? 2 : 1;
  c.target.sin_family = AF_INET;
  c.target.sin_addr.s_addr = address;
  c.timeout = job.timeout;
  c.elapsed = elapsed;
  c.result = result;
  c.dataSize = kScanEchoData;
  c.raw = job.raw;
  c.stop = job.runState;
  return c;
}

bool Ping(const ScanJob& job, uint32_t address) {
  unsigned elapsed = 0;
  int result = 0;
  ProbeContext c = HostContext(job, address, &elapsed, &result);
  const int rc = job.echo ? job.echo(c) : EchoOnce(c);
  return rc == 0;
}

bool ProbeDns(ProbeContext& c) {
  std::array<uint8_t, kScanDnsReplyCapacity> buffer{};
  const std::size_t n = dns_build_query(buffer, kScanDnsQueryName, 12);
  if (n == 0) return false;
  const std::vector<uint8_t> query(buffer.begin(), buffer.begin() + static_cast<long>(n));
  std::size_t length = n;
  return ProbeUdp(c, 53, buffer, length, [&query](std::span<const uint8_t> reply) {
           return DnsReplyMatches(query, reply);
         }) == 0;
}

void Notify(const ScanJob& job, unsigned message, uintptr_t w, intptr_t l) {
  if (job.page) job.page->Send(message, w, l);
}

void AddLine(const ScanJob& job, const std::string& line) {
  job.results->AddResultLine(line);
  Notify(job, WM_TOOL_NOTIFY1, reinterpret_cast<uintptr_t>(line.c_str()), 0);
}

// One reverse lookup, shared by the host's worker and the helper thread that does it.
struct NameLookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::string name;
};

// The host's name ("" when it has none), or nothing when a stop came first. The system's reverse lookup
// has no time-out of ours and cannot be cancelled: a silent name server holds it for many seconds. So
// it runs on a helper thread of its own and the worker waits for it in stop slices; on a stop the
// worker goes and the helper finishes alone, its answer dropped, so Stop still ends the scan within one
// time-out.
std::optional<std::string> ReverseNameUnlessStopped(const ScanJob& job, uint32_t address) {
  std::function<std::string(uint32_t)> reverse = job.reverse;
  if (!reverse) reverse = ReverseName;
  auto lookup = std::make_shared<NameLookup>();
  try {
    std::thread([lookup, reverse, address] {
      std::string name = reverse(address);
      std::lock_guard lock(lookup->mutex);
      lookup->name = std::move(name);
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return reverse(address);  // no thread to spare: wait for the answer here
  }
  std::unique_lock lock(lookup->mutex);
  while (!lookup->finished) {
    if (Stopping(job)) return std::nullopt;
    lookup->done.wait_for(lock, std::chrono::milliseconds(kProbeStopSliceMs));
  }
  return std::move(lookup->name);
}

// The line with the host's name after a tab when the job resolves names; "" when a stop came during
// the lookup (a stopped host is not listed half-done).
std::string WithName(const ScanJob& job, std::string line, uint32_t address, ScanHostFound* found) {
  if (!job.resolve) return line;
  const std::optional<std::string> name = ReverseNameUnlessStopped(job, address);
  if (!name) return {};
  line += '\t';
  line += *name;
  if (found) found->name = *name;
  return line;
}

}  // namespace

std::string ScanHost(const ScanJob& job, uint32_t address, bool* answered, ScanHostFound* hostFound) {
  if (answered) *answered = false;
  if (hostFound) *hostFound = ScanHostFound{address, {}, {}, {}};
  if (!Ping(job, address)) return {};
  if (answered) *answered = true;
  std::string line = PaddedAddress(address);
  bool found = false;
  for (const auto& s : kScanServices) {
    if ((job.options & s.bit) == 0) continue;
    if (Stopping(job)) return {};  // a stopped host is not listed half-probed
    unsigned elapsed = 0;
    int result = 0;
    ProbeContext c = HostContext(job, address, &elapsed, &result);
    const bool present = s.bit == kScanDns ? ProbeDns(c) : ProbeTcpConnect(c, s.port, c.RetryFactor) == 0;
    if (present) {
      line += s.label;
      found = true;
      if (hostFound) hostFound->services.push_back(s.name);
    }
  }
  if (Stopping(job)) return {};
  if (!found && (job.options & kScanAllIp) == 0) return {};
  return WithName(job, std::move(line), address, hostFound);
}

// ---- The run -------------------------------------------------------------------------------------------------

namespace {

// The work of one scan: host tasks in address order, and in port mode the port tasks of the hosts that
// answered, which go first so that a host's line comes soon.
class Sweep {
 public:
  explicit Sweep(const ScanJob& job) : job_(job) {
    for (unsigned c = job.range.c1; c <= job.range.c2; ++c) {
      for (unsigned d = job.range.d1; d <= std::min<unsigned>(job.range.d2, 254); ++d) {
        addresses_.push_back(htonl((uint32_t{job.range.a} << 24) | (uint32_t{job.range.b} << 16) | (c << 8) | d));
      }
    }
    ports_ = (job.options & kScanPortsBit) != 0;
  }

  void Work() {
    while (true) {
      Task task;
      if (!Take(task)) return;
      if (task.host) {
        RunHost(task.index);
      } else {
        RunPort(task.host_state, task.port);
      }
      {
        std::lock_guard lock(mutex_);
        --busy_;
      }
      wake_.notify_all();
    }
  }

  std::size_t Count() const { return addresses_.size(); }
  std::size_t Taken() const { return taken_; }
  uint32_t AddressAt(std::size_t i) const { return addresses_[i]; }
  unsigned Answered() const { return answered_.load(); }

 private:
  struct HostState {
    uint32_t address = 0;
    std::mutex mutex;
    std::vector<uint16_t> open;
    std::atomic<unsigned> remaining{0};
    int next = 0, last = 0;  // the ports not yet handed out (under the sweep's lock)
  };
  struct Task {
    bool host = true;
    std::size_t index = 0;
    std::shared_ptr<HostState> host_state;
    uint16_t port = 0;
  };

  bool Take(Task& task) {
    std::unique_lock lock(mutex_);
    while (true) {
      if (Stopping(job_)) return false;
      if (!portHosts_.empty()) {
        // A host's ports are handed out one by one, so a wide port range costs no memory up front.
        std::shared_ptr<HostState> host = portHosts_.front();
        const int port = host->next++;
        if (port == host->last) portHosts_.pop_front();
        task = Task{false, 0, std::move(host), static_cast<uint16_t>(port)};
        ++busy_;
        return true;
      }
      if (taken_ < addresses_.size()) {
        task = Task{true, taken_++, nullptr, 0};
        ++busy_;
        if (job_.status) job_.status->SetText(PaddedAddress(addresses_[task.index]));
        return true;
      }
      // Nothing left to start; a host still being pinged may yet bring port tasks.
      if (!ports_ || busy_ == 0) return false;
      wake_.wait_for(lock, std::chrono::milliseconds(kProbeStopSliceMs));
    }
  }

  void RunHost(std::size_t index) {
    const uint32_t address = addresses_[index];
    if (!ports_) {
      bool answered = false;
      ScanHostFound found;
      const std::string line = ScanHost(job_, address, &answered, job_.found ? &found : nullptr);
      if (answered) ++answered_;
      if (!line.empty()) {
        if (job_.found) job_.found(found);
        AddLine(job_, line);
      }
      return;
    }
    if (!Ping(job_, address)) return;
    ++answered_;
    auto state = std::make_shared<HostState>();
    state->address = address;
    const int first = std::max(job_.port1, 1), last = std::min(job_.port2, 65535);
    if (first > last) return;
    state->remaining = static_cast<unsigned>(last - first + 1);
    state->next = first;
    state->last = last;
    {
      std::lock_guard lock(mutex_);
      portHosts_.push_back(std::move(state));
    }
    wake_.notify_all();
  }

  void RunPort(const std::shared_ptr<HostState>& state, uint16_t port) {
    unsigned elapsed = 0;
    int result = 0;
    ProbeContext c = HostContext(job_, state->address, &elapsed, &result);
    if (ProbeTcpConnect(c, port, c.RetryFactor) == 0) {
      std::lock_guard lock(state->mutex);
      state->open.push_back(port);
    }
    if (--state->remaining != 0 || Stopping(job_)) return;
    std::vector<uint16_t> open;
    {
      std::lock_guard lock(state->mutex);
      open = state->open;
    }
    if (open.empty()) return;
    std::sort(open.begin(), open.end());
    std::string line = PaddedAddress(state->address);
    for (uint16_t p : open) {
      line += ' ';
      line += std::to_string(p);
    }
    if (job_.found) job_.found(ScanHostFound{state->address, {}, open, {}});
    AddLine(job_, line);
  }

  const ScanJob& job_;
  std::vector<uint32_t> addresses_;
  bool ports_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<HostState>> portHosts_;  // answering hosts with ports still to probe
  std::size_t taken_ = 0;
  unsigned busy_ = 0;
  std::atomic<unsigned> answered_{0};
};

}  // namespace

ScanOutcome RunScan(ScanJob job) {
  ScanOutcome outcome;
  job.options &= ~kScanSnmp;
  Notify(job, WM_TOOL_RUNSTATE, 0, 0);
  const ScanRange& r = job.range;
  outcome.lastC = r.c2;
  outcome.lastD = static_cast<uint8_t>(std::min<unsigned>(r.d2, 254));

  if (ScanAddressCount(r) > kScanMaxAddresses) {
    outcome.refused = true;
    if (job.status) job.status->SetText(RangeCheckMessage(RangeCheck::kTooLarge));
  } else {
    Sweep sweep(job);
    const std::size_t threads = std::min<std::size_t>(std::max(job.hostLimit, 1u), sweep.Count());
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        pool.emplace_back([&sweep] { sweep.Work(); });
      } catch (const std::system_error&) {
        TraceLine(job.trace, "failed to create thread\r\n");
        break;  // the threads that did start share the work
      }
    }
    if (pool.empty() && sweep.Count() > 0) {
      // Not one worker: do the work here rather than end without a word.
      sweep.Work();
    }
    for (auto& t : pool) t.join();
    outcome.stopped = job.runState->load() != Running;
    outcome.hostsAnswered = sweep.Answered();
    if (outcome.stopped && sweep.Taken() > 0) {
      const uint32_t last = ntohl(sweep.AddressAt(sweep.Taken() - 1));
      outcome.lastC = static_cast<uint8_t>(last >> 8);
      outcome.lastD = static_cast<uint8_t>(last);
    }
  }

  job.runState->store(Idle);
  if (job.status && !outcome.refused) job.status->SetText(ScanExitText(r, outcome.lastC, outcome.lastD));
  Notify(job, WM_TOOL_RUNSTATE, 0, 0);
  Notify(job, WM_TOOL_NOTIFY0, kScanEnded, 0);
  return outcome;
}

bool StartScan(ScanJob job, std::thread& worker, ScanOutcome* outcome) {
  try {
    worker = std::thread([job = std::move(job), outcome]() mutable {
      ScanOutcome o = RunScan(std::move(job));
      if (outcome) *outcome = o;
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace tralbex
