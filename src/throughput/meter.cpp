#include "throughput/meter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>

#include "icmp/echo.h"
#include "icmp/icmp_service.h"
#include "icmp/ping_worker.h"
#include "net/text_ids.h"
#include "net/errors.h"
#include "net/escape.h"
#include "net/output.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/texts.h"
#include "net/time_text.h"
#include "net/timing.h"
#include "net/trace.h"

namespace tralbex {

namespace {

// Waits are cut into slices of this many ms so that Stop is noticed within them.
constexpr unsigned kSliceMs = 200;

using Clock = std::chrono::steady_clock;

bool Stopping(const MeterRequest& r) { return r.stop != nullptr && r.stop->load() != Running; }

void Report(MeterRequest& r, uintptr_t w, intptr_t l) {
  if (r.page) r.page->Send(WM_TOOL_RUNSTATE, w, l);
}

// Sleeps ms in slices, ending early on a stop request.
void Pause(const MeterRequest& r, unsigned ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!Stopping(r)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, kSliceMs)));
  }
}

// Waits for `events` at most ms: 1 ready, 0 timed out (last error 10004), -1 failed or stopped.
int WaitFor(const MeterRequest& r, int fd, short events, unsigned ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      SetLastNetError(kErrTimedOut);
      return 0;
    }
    if (Stopping(r)) {
      SetLastNetError(kErrTimedOut);
      return -1;
    }
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (rc > 0) return 1;
    if (rc < 0 && errno != EINTR) return FailFromErrno();
  }
}

// Sends all of data (each wait at most ms): 0, or the error number.
int SendAll(const MeterRequest& r, int fd, const uint8_t* data, std::size_t size, unsigned ms) {
  while (size > 0) {
    int w = WaitFor(r, fd, POLLOUT, ms);
    if (w <= 0) return GetLastNetError();
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return WsaFromErrno(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Receives until `size` bytes came back (each wait at most ms): 0, or the error number; a peer that
// closes first gives 10054 (the connection is gone).
int ReceiveAll(const MeterRequest& r, int fd, uint8_t* buffer, std::size_t size, unsigned ms) {
  while (size > 0) {
    int w = WaitFor(r, fd, POLLIN, ms);
    if (w <= 0) return GetLastNetError();
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n == 0) return 10054;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return WsaFromErrno(errno);
    }
    buffer += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

void IcmpPath(MeterRequest& r, const std::vector<unsigned>& sizes, uint32_t address) {
  if (!r.echo && LoadIcmpLibrary() == 0) {
    AppendOutput(r.output, IcmpServiceAdvice() + "\r\n");
    return;
  }
  Report(r, 0, 0);
  for (std::size_t i = 0; i < sizes.size() && !Stopping(r); ++i) {
    ProbeContext echo;
    unsigned elapsed = 0;
    int result = 0;
    echo.target.sin_family = AF_INET;
    echo.target.sin_addr.s_addr = address;
    echo.timeout = static_cast<unsigned>(r.settings.timeout);
    echo.dataSize = sizes[i];
    echo.elapsed = &elapsed;
    echo.result = &result;
    echo.trace = r.trace;
    const Stopwatch stopwatch;
    int rc = r.echo ? r.echo(echo) : EchoOnce(echo);
    const uint32_t micros = stopwatch.Micros();
    if (rc == 0) {
      Report(r, micros, static_cast<intptr_t>(sizes[i]));
    } else {
      AppendOutput(r.output, "recv error " + ErrorText(rc) + "\r\n");
      Report(r, kMeterFailed, rc);
    }
    if (!Stopping(r) && i + 1 < sizes.size()) Pause(r, static_cast<unsigned>(r.settings.delay));
  }
}

void TcpPath(MeterRequest& r, const std::vector<unsigned>& sizes, uint32_t address, const std::vector<uint8_t>& payload,
             std::vector<uint8_t>& reply) {
  const unsigned t = static_cast<unsigned>(r.settings.timeout);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(r.port);
  to.sin_addr.s_addr = address;
  bool created = false;
  Socket s = ConnectCancellable(to, t, r.stop, /*keepNonBlocking=*/true, &created);
  if (!s.valid()) {
    if (!created) {
      AppendOutput(r.output, LoadText(text_id::kProbeNoSocket));
    } else if (Stopping(r)) {
      return;
    } else if (GetLastNetError() == kErrTimedOut) {
      AppendOutput(r.output, LoadText(text_id::kPortNotResponding));
    } else {
      AppendOutput(r.output, FormatPrintfText(text_id::kCheckWriteError, {std::to_string(GetLastNetError())}));
    }
    return;
  }
  const int on = 1;
  ::setsockopt(s.get(), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
  ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  TraceLine(r.trace, "connected\r\n");
  Report(r, 0, 0);
  for (std::size_t i = 0; i < sizes.size() && !Stopping(r); ++i) {
    const unsigned size = sizes[i];
    const Stopwatch stopwatch;
    int error = SendAll(r, s.get(), payload.data(), size, t);
    bool sent = error == 0;
    if (sent) error = ReceiveAll(r, s.get(), reply.data(), size, t);
    const uint32_t micros = stopwatch.Micros();
    if (error == 0) {
      Report(r, micros, static_cast<intptr_t>(size));
    } else {
      // A packet that did not come back whole is a failure, not a measurement.
      if (!Stopping(r)) AppendOutput(r.output, (sent ? "recv error " : "send error ") + ErrorText(error) + "\r\n");
      if (r.stop && r.stop->load() == Running) r.stop->store(StopRequested);
      Report(r, kMeterFailed, error);
      break;
    }
    if (!Stopping(r) && i + 1 < sizes.size()) Pause(r, static_cast<unsigned>(r.settings.delay));
  }
}

}  // namespace

MeterSettings LoadMeterSettings(const SettingsStore& store) {
  MeterSettings s;
  s.size = store.ReadIntSetting(kMeterSection, "PktSize", s.size);
  s.count = store.ReadIntSetting(kMeterSection, "PktCount", s.count);
  s.timeout = store.ReadIntSetting(kMeterSection, "Timeout", s.timeout);
  s.delay = store.ReadIntSetting(kMeterSection, "Delay", s.delay);
  s.useTcp = store.ReadIntSetting(kMeterSection, "UseTCP", s.useTcp);
  return s;
}

void SaveMeterSettings(SettingsStore& store, const MeterSettings& s) {
  store.WriteIntSetting(kMeterSection, "PktSize", s.size);
  store.WriteIntSetting(kMeterSection, "PktCount", s.count);
  store.WriteIntSetting(kMeterSection, "Timeout", s.timeout);
  store.WriteIntSetting(kMeterSection, "Delay", s.delay);
  store.WriteIntSetting(kMeterSection, "UseTCP", s.useTcp);
}

MeterSettings ClampMeterSettings(MeterSettings s) {
  s.size = std::clamp(s.size, kMeterMinSize, kMeterMaxSize);
  if (s.count > kMeterMaxCount) s.count = kMeterMaxCount;
  if (s.count < 1) s.count = kMeterDefaultCount;
  if (s.delay < kMeterMinDelay) s.delay = kMeterMinDelay;
  if (s.timeout < kMeterMinTimeout) s.timeout = kMeterMinTimeout;
  s.useTcp = s.useTcp != 0 ? 1 : 0;
  return s;
}

std::vector<unsigned> MeterPacketSizes(unsigned size, unsigned count) {
  if (count < 1) count = kMeterDefaultCount;
  if (size < kMeterMinSize) size = kMeterMinSize;
  const unsigned step = size / count;
  unsigned c = (size > 1024 && count > 2) ? 1024 : step;
  if (c < kMeterMinSize) c = kMeterMinSize;
  std::vector<unsigned> sizes;
  sizes.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    sizes.push_back(c);
    c = std::min(c + step, size);
  }
  return sizes;
}

std::string RateText(uint64_t v) {
  char text[64];
  const auto n = static_cast<unsigned long long>(v);
  if (n < 1000) {
    std::snprintf(text, sizeof text, "%llu bits/sec", n);
  } else if (n < 1000000) {
    std::snprintf(text, sizeof text, "%llu.%02llu kilobits/sec", n / 1000, (n % 1000) / 10);
  } else {
    std::snprintf(text, sizeof text, "%llu.%02llu megabits/sec", n / 1000000, (n % 1000000) / 10000);
  }
  return text;
}

void MeterStats::Reset() { *this = MeterStats(); }

MeterPacket MeterStats::Packet(uint32_t micros, uint32_t bytes) {
  MeterPacket p;
  if (micros == 0) micros = 1;
  totalMicros_ += micros;
  totalBytes_ += bytes;
  if (bytes == 0) bytes = 1;
  // The bits of the round trip (both directions) per second.
  const uint64_t rate = uint64_t{bytes} * 16'000'000 / micros;
  if (packets_ < kSamples) samples_[packets_] = rate;
  ++packets_;
  average_ = uint64_t{totalBytes_} * 2'000'000 / totalMicros_;
  p.number = packets_;
  p.bytes = bytes;
  p.micros = micros;
  p.rate = rate;
  char text[200];
  std::snprintf(text, sizeof text, "Pkt:%u%4c\tSent:%8u B\tRec:%8u B\tTime:%8s\tThroughput: %s\r\n", p.number, ' ',
                bytes, bytes, FormatMicros(micros).c_str(), RateText(rate).c_str());
  p.line = text;
  return p;
}

std::string MeterStats::StatusText() const {
  char text[160];
  std::snprintf(text, sizeof text, "%u bytes in %s ms. average %s\r\n", totalBytes_ * 2,
                FormatMicros(totalMicros_).c_str(), RateText(average_ * 8).c_str());
  return text;
}

uint64_t MeterStats::Median() const {
  std::size_t kept = std::min<std::size_t>(packets_, kSamples);
  std::array<uint64_t, kSamples> sorted = samples_;
  std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(kept));
  if (packets_ >= kSamples) return sorted[50];
  if (packets_ >= 2) return sorted[packets_ / 2];
  return sorted[0];
}

std::string MeterStats::Summary() const {
  // The average was computed as packets came in; with none there is nothing to divide.
  const std::string average = (totalBytes_ != 0 && packets_ != 0) ? RateText(average_ * 8) : "no response";
  char text[200];
  std::snprintf(text, sizeof text, "%u packets, %u bytes in %s ms. average:%s median:%s\r\n", packets_,
                totalBytes_ * 2, FormatMicros(totalMicros_).c_str(), average.c_str(), RateText(Median()).c_str());
  return text;
}

MeterEvent HandleMeterReport(MeterStats& stats, uintptr_t w, intptr_t l) {
  MeterEvent e;
  if (w == 0 && l == 0) {
    e.kind = MeterEvent::kStarted;
    stats.Reset();
  } else if (w == kMeterFailed && static_cast<uintptr_t>(l) == kMeterFailed) {
    e.kind = MeterEvent::kEnded;
    e.status = stats.Summary();
    e.output = MeterEndLine() + e.status;
  } else if (w == kMeterFailed) {
    e.kind = MeterEvent::kFailed;
    e.error = static_cast<int>(l);
  } else {
    e.kind = MeterEvent::kPacket;
    e.packet = stats.Packet(static_cast<uint32_t>(w), static_cast<uint32_t>(l));
    e.output = e.packet.line;
    e.status = stats.StatusText();
  }
  return e;
}

std::string MeterStartLine(std::string_view host, const MeterSettings& s) {
  return "Check " + OneLine(host) + " " + std::to_string(s.count) + "/" + std::to_string(s.size) + "/" +
         std::to_string(s.timeout) + "/" + std::to_string(s.delay) + "; Start time " + LocalDateTimeText() + "\r\n";
}

std::string MeterEndLine() { return "End time " + LocalDateTimeText() + "\r\n"; }

void RunMeter(MeterRequest r) {
  const MeterSettings s = r.settings;
  const std::vector<unsigned> sizes =
      MeterPacketSizes(static_cast<unsigned>(s.size), static_cast<unsigned>(s.count < 1 ? kMeterDefaultCount : s.count));
  std::vector<uint8_t> payload, reply;
  bool allocated = true;
  try {
    payload.resize(static_cast<std::size_t>(std::max(s.size, kMeterMinSize)));
    reply.resize(2 * payload.size());
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i % 256);
  } catch (const std::bad_alloc&) {
    allocated = false;
    AppendOutput(r.output, LoadText(text_id::kFailedToAllocateMemory) + "\r\n");
  }
  if (allocated) {
    uint32_t address = 0;
    int error = 0;
    if (!ResolveName(r.host, address, error)) {
      AppendOutput(r.output, FormatPrintfText(text_id::kFailedToResolveName, {OneLine(r.host)}));
    } else if (s.useTcp) {
      TcpPath(r, sizes, address, payload, reply);
    } else {
      IcmpPath(r, sizes, address);
    }
  }
  if (r.stop) r.stop->store(Idle);
  Report(r, kMeterFailed, static_cast<intptr_t>(kMeterFailed));
}

bool StartMeter(MeterRequest request, std::thread* keep) {
  RunState* stop = request.stop;
  try {
    std::thread worker(RunMeter, std::move(request));
    if (keep) {
      *keep = std::move(worker);
    } else {
      worker.detach();
    }
    return true;
  } catch (const std::system_error&) {
    if (stop) stop->store(Idle);
    return false;
  }
}

}  // namespace tralbex
