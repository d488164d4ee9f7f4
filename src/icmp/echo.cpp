#include "icmp/echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "icmp/checksum.h"
#include "icmp/icmp_service.h"
#include "net/errors.h"
#include "net/local_config.h"
#include "net/resolve.h"
#include "net/shutdown.h"
#include "net/socket_wait.h"
#include "net/texts.h"
#include "net/timing.h"
#include "net/trace.h"

namespace tralbex {

namespace {

// Attempts of one datagram-service echo while the system is short of buffers.
constexpr int kEchoAttempts = 4;
constexpr auto kNoResourcesPause = std::chrono::milliseconds(100);
// Offsets in the raw request / reply (relative to the ICMP header).
constexpr std::size_t kIdentifierOffset = 4;
constexpr std::size_t kSendTickOffset = 8;
constexpr std::size_t kMinIcmpInReply = 8;
constexpr uint8_t kRawFill = 0x49;  // 'I'
constexpr std::size_t kMaxHostText = 255;
// A long wait looks this often whether the program is ending.
constexpr long long kShutdownCheckMs = 250;

constexpr int kTextLookingUp = 11297;
constexpr int kTextFailedResolve = 11256;
constexpr int kTextNoAddress = 11334;

// A raw ICMP socket sees every ICMP packet that reaches this host, replies to other programs' and
// other threads' echoes included. The identifier is what tells ours apart, so echoes in flight at
// the same time (the Scan tool runs many) must not share one: starting from the tick count, each
// takes the next identifier that no other raw echo of this process holds.
class RawIdentifiers {
 public:
  uint16_t Acquire(uint16_t wanted) {
    std::lock_guard lock(mutex_);
    while (inUse_.count(wanted) != 0) ++wanted;
    inUse_.insert(wanted);
    return wanted;
  }
  void Release(uint16_t id) {
    std::lock_guard lock(mutex_);
    inUse_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::set<uint16_t> inUse_;
};

RawIdentifiers& Identifiers() {
  static RawIdentifiers ids;
  return ids;
}

class IdentifierLease {
 public:
  explicit IdentifierLease(uint16_t wanted) : id_(Identifiers().Acquire(wanted)) {}
  ~IdentifierLease() { Identifiers().Release(id_); }
  IdentifierLease(const IdentifierLease&) = delete;
  IdentifierLease& operator=(const IdentifierLease&) = delete;
  uint16_t id() const { return id_; }

 private:
  uint16_t id_;
};

void Store(ProbeContext& request, unsigned elapsed, int result) {
  if (request.elapsed) *request.elapsed = elapsed;
  if (request.result) *request.result = result;
}

uint32_t ReadLe32(std::span<const uint8_t> p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int ServiceEcho(ProbeContext& request) {
  const std::vector<uint8_t> data = EchoData(EchoPayload(), request.dataSize);
  EchoReply reply;
  for (int attempt = 0; attempt < kEchoAttempts; ++attempt) {
    reply = IcmpServiceEcho(request.target.sin_addr.s_addr, data, EchoOptions{}, request.timeout);
    if (reply.status != WsaFromErrno(ENOBUFS)) break;
    std::this_thread::sleep_for(kNoResourcesPause);
  }
  // A failed echo has no round trip to show, but an ICMP error that came back has one.
  unsigned elapsed = reply.status == kIcmpServiceMissing ? 0 : reply.rtt;
  Store(request, elapsed, reply.status);
  return reply.status;
}

int RawEcho(ProbeContext& request) {
  Socket s(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!s) {
    int code = WsaFromErrno(errno);  // 10013 without CAP_NET_RAW
    Store(request, 0, code);
    return code;
  }
  IdentifierLease lease(static_cast<uint16_t>(TickCount() & 0xFFFF));
  const uint32_t sendTick = TickCount();
  const auto packet = BuildRawEchoRequest(lease.id(), sendTick);
  sockaddr_in to = request.target;
  to.sin_family = AF_INET;
  ssize_t sent = ::sendto(s.get(), packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                          sizeof to);
  if (sent != static_cast<ssize_t>(packet.size())) {
    Store(request, 0, kErrHostUnreachable);
    return kErrHostUnreachable;
  }

  // Packets that fail the checks are someone else's business on a raw socket: note why and keep
  // listening until our answer comes or the time is up. The last rejection is reported then, so a
  // host that only ever sends malformed answers shows as such rather than as silent.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(request.timeout);
  int rejected = 0;
  uint8_t buffer[kRawReplyMax];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const unsigned slice = static_cast<unsigned>(std::min<long long>(left, kShutdownCheckMs));
    int n = RecvFromWithTimeout(s.get(), buffer, sizeof buffer, 0, &from, &fromLength, slice);
    if (n < 0 && GetLastNetError() == kErrTimedOut && left > kShutdownCheckMs && !gShutdownEvent.Signalled()) {
      continue;
    }
    if (n < 0) {
      int code = rejected != 0 ? rejected : GetLastNetError();
      Store(request, 0, code);
      return code;
    }
    uint32_t echoedTick = 0;
    bool hasTick = false;
    int check = CheckRawEchoReply(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)), lease.id(),
                                  &echoedTick, &hasTick);
    if (check == 0) {
      const unsigned rtt = hasTick ? TickCount() - echoedTick : 0;
      Store(request, rtt, 0);
      return 0;
    }
    rejected = check;
    TraceLine(request.trace, "raw echo: skipped a packet from " + FormatAddress(from) + ", check " +
                                 std::to_string(check));
  }
}

}  // namespace

int LoadIcmpLibrary() { return IcmpServiceAvailable() ? 1 : 0; }

std::vector<uint8_t> EchoData(std::string_view payload, std::size_t size) {
  std::vector<uint8_t> data(size, 0);
  if (payload.empty()) return data;
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(payload[i % payload.size()]);
  return data;
}

std::array<uint8_t, kRawRequestSize> BuildRawEchoRequest(uint16_t identifier, uint32_t sendTick) {
  std::array<uint8_t, kRawRequestSize> p{};
  p[0] = kIcmpEchoRequest;
  p[1] = 0;
  p[4] = static_cast<uint8_t>(identifier);
  p[5] = static_cast<uint8_t>(identifier >> 8);
  p[6] = 1;  // sequence 1, little-endian, on every request
  p[7] = 0;
  for (int i = 0; i < 4; ++i) p[kSendTickOffset + i] = static_cast<uint8_t>(sendTick >> (8 * i));
  std::memset(p.data() + 12, kRawFill, kRawRequestSize - 12);
  const uint16_t sum = Checksum(p.data(), p.size());
  std::memcpy(p.data() + 2, &sum, sizeof sum);
  return p;
}

int CheckRawEchoReply(std::span<const uint8_t> packet, uint16_t identifier, uint32_t* sendTick,
                      bool* hasSendTick) {
  if (hasSendTick) *hasSendTick = false;
  if (packet.empty()) return kRawReplyTruncated;
  const std::size_t headerLength = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
  if (packet.size() < headerLength + kMinIcmpInReply) return kRawReplyTruncated;
  const std::span<const uint8_t> icmp = packet.subspan(headerLength);
  if (icmp[0] != kIcmpEchoReply && icmp[0] != kIcmpEchoRequest) return kRawReplyNotEcho;
  const uint16_t echoed = static_cast<uint16_t>(icmp[kIdentifierOffset] | icmp[kIdentifierOffset + 1] << 8);
  if (echoed != identifier) return kRawReplyForeign;
  if (icmp.size() >= kSendTickOffset + 4) {
    if (sendTick) *sendTick = ReadLe32(icmp.subspan(kSendTickOffset, 4));
    if (hasSendTick) *hasSendTick = true;
  }
  return 0;
}

int EchoOnce(ProbeContext& request) {
  Store(request, 0, kErrHostUnreachable);
  int result = request.raw != 0 ? RawEcho(request) : ServiceEcho(request);
  TraceLine(request.trace, "echo to " + FormatAddress(request.target) + ": " + std::to_string(result));
  return result;
}

int PrepareEchoRequest(ProbeContext& request, std::string_view host, unsigned timeout, unsigned dataSize,
                       TraceSink* trace, StatusWindow* status) {
  request = ProbeContext{};
  request.timeout = timeout;
  request.dataSize = dataSize;
  request.trace = trace;
  request.status = status;
  request.target.sin_family = AF_INET;
  request.host = std::string(host.substr(0, kMaxHostText));

  auto show = [status](std::string text) {
    if (auto cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
    if (status) status->SetText(text);
  };

  uint32_t address = 0;
  if (ParseDottedAddress(request.host, address)) {
    request.target.sin_addr.s_addr = address;
    return 1;
  }
  show(FormatPrintfText(kTextLookingUp, {request.host}));
  int error = 0;
  if (!ResolveName(request.host, address, error)) {
    show(FormatPrintfText(error == kErrNoAddress ? kTextNoAddress : kTextFailedResolve, {request.host}));
    return 0;
  }
  // The classic dotted parser cannot tell 255.255.255.255 from its error value, so the broadcast
  // address never becomes a target.
  const std::string dotted = FormatAddress(address);
  uint32_t check = 0;
  if (!ParseDottedAddress(dotted, check)) {
    show(ErrorText(kIcmpInvalidAddress) + " " + dotted);
    return 0;
  }
  request.target.sin_addr.s_addr = check;
  return 1;
}

}  // namespace tralbex
