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
#include "net/text_ids.h"
#include "net/byte_reader.h"
#include "net/errors.h"
#include "net/escape.h"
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
constexpr std::size_t kSendTickOffset = 8;
constexpr std::size_t kMinIpHeader = 20;
constexpr std::size_t kIpTtlOffset = 8;
constexpr std::size_t kIpSourceOffset = 12;
constexpr uint8_t kIpVersion4 = 4;
constexpr uint8_t kRawFill = 0x49;  // 'I'
constexpr std::size_t kMaxHostText = 255;
// A long wait looks this often whether the program is ending.
constexpr long long kShutdownCheckMs = 250;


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

void Store(ProbeContext& request, uint64_t micros, int result, int ttl = -1) {
  if (request.elapsed) *request.elapsed = static_cast<unsigned>(micros / 1000);
  if (request.elapsedMicros) *request.elapsedMicros = micros;
  if (request.ttl) *request.ttl = ttl;
  if (request.result) *request.result = result;
}

int ServiceEcho(ProbeContext& request) {
  const std::vector<uint8_t> data = EchoData(EchoPayload(), request.dataSize);
  EchoReply reply;
  for (int attempt = 0; attempt < kEchoAttempts; ++attempt) {
    reply = IcmpServiceEcho(request.target.sin_addr.s_addr, data, EchoOptions{}, request.timeout, request.stop);
    if (reply.status != WsaFromErrno(ENOBUFS)) break;
    std::this_thread::sleep_for(kNoResourcesPause);
  }
  // A failed echo has no round trip to show, but an ICMP error that came back has one.
  const uint64_t micros = reply.status == kIcmpServiceMissing ? 0 : reply.rttMicros;
  Store(request, micros, reply.status, reply.status == 0 ? reply.ttl : -1);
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
  using Clock = std::chrono::steady_clock;
  const auto packet = BuildRawEchoRequest(lease.id(), TickCount());
  sockaddr_in to = request.target;
  to.sin_family = AF_INET;
  const auto sentAt = Clock::now();
  ssize_t sent = ::sendto(s.get(), packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                          sizeof to);
  if (sent != static_cast<ssize_t>(packet.size())) {
    Store(request, 0, kErrHostUnreachable);
    return kErrHostUnreachable;
  }

  // A raw socket sees every ICMP packet that reaches this host: other programs' echoes, errors about
  // other traffic, and packets anyone can forge. Only our answer ends the wait; the rest is noted in
  // the trace and passed over, so a silent host still times out.
  const auto deadline = sentAt + std::chrono::milliseconds(request.timeout);
  uint8_t buffer[kRawReplyMax];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const unsigned slice = static_cast<unsigned>(std::min<long long>(left, kShutdownCheckMs));
    int n = RecvFromWithTimeout(s.get(), buffer, sizeof buffer, 0, &from, &fromLength, slice);
    const bool stopped = gShutdownEvent.Signalled() || (request.stop && request.stop->load() != Running);
    if (n < 0 && GetLastNetError() == kErrTimedOut && left > kShutdownCheckMs && !stopped) {
      continue;
    }
    if (n < 0) {
      int code = GetLastNetError();
      Store(request, 0, code);
      return code;
    }
    int check = CheckRawEchoReply(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)),
                                  request.target.sin_addr.s_addr, packet);
    if (check == 0) {
      const auto rtt = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sentAt).count();
      Store(request, static_cast<uint64_t>(rtt), 0, buffer[kIpTtlOffset]);
      return 0;
    }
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

int CheckRawEchoReply(std::span<const uint8_t> packet, uint32_t targetNetworkOrder,
                      std::span<const uint8_t> request) {
  if (request.size() < kIcmpHeaderSize) return kRawReplyTruncated;
  // IPv4 header (RFC 791): version and header length, ..., source address at offset 12.
  ByteReader ip(packet);
  uint8_t versionAndLength = 0;
  if (!ip.PeekU8(versionAndLength)) return kRawReplyTruncated;
  const std::size_t headerLength = static_cast<std::size_t>(versionAndLength & 0x0F) * 4;
  std::span<const uint8_t> source;
  ByteReader icmp;
  if (versionAndLength >> 4 != kIpVersion4 || headerLength < kMinIpHeader || !ip.Skip(kIpSourceOffset) ||
      !ip.ReadBytes(sizeof(uint32_t), source) || !ip.Seek(headerLength) || !ip.ReadSub(ip.Remaining(), icmp))
    return kRawReplyTruncated;
  // Echo header (RFC 792): type, code, checksum, then identifier and sequence as we sent them.
  uint8_t type = 0, code = 0;
  std::span<const uint8_t> checksum, idAndSequence;
  if (!icmp.ReadU8(type) || !icmp.ReadU8(code) || !icmp.ReadBytes(2, checksum) || !icmp.ReadBytes(4, idAndSequence))
    return kRawReplyTruncated;
  if (type != kIcmpEchoReply || code != 0) return kRawReplyNotEcho;
  uint32_t from = 0;
  std::memcpy(&from, source.data(), sizeof from);
  if (from != targetNetworkOrder) return kRawReplyOtherSource;
  if (!std::equal(idAndSequence.begin(), idAndSequence.end(), request.begin() + 4)) return kRawReplyForeign;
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
  show(FormatPrintfText(text_id::kPingLookingUp, {OneLine(request.host)}));
  int error = 0;
  if (!ResolveName(request.host, address, error)) {
    // ResolveName refuses the broadcast address, typed or looked up.
    if (error == kIcmpInvalidAddress)
      show(ErrorText(kIcmpInvalidAddress) + " " + FormatAddress(INADDR_NONE));
    else
      show(FormatPrintfText(error == kErrNoAddress ? text_id::kPingNoAddress : text_id::kFailedToResolveName, {OneLine(request.host)}));
    return 0;
  }
  request.target.sin_addr.s_addr = address;
  return 1;
}

}  // namespace tralbex
