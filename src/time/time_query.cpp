#include "time/time_query.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "net/errors.h"
#include "net/probe_context.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/timing.h"
#include "net/trace.h"
#include "time/sntp.h"
#include "time/time_value.h"

namespace tralbex {

namespace {

// The waits of the Time protocol's dialogue: never shorter than these, whatever the caller asks.
constexpr unsigned kMinConnectMs = 1300;
constexpr unsigned kMinGreetingMs = 1000;
constexpr std::size_t kRfc868Bytes = 4;

bool Stopping(const RunState* stop) { return stop && stop->load() != Running; }

// RFC 868: connect, the server sends 4 bytes and closes. Only the first 4 bytes are read, however much
// the server sends; fewer than 4 before it closes is a short answer.
void AskTimeProtocol(ProbeContext& context, const TimeRequest& request, TimeAnswer& answer) {
  context.target.sin_port = htons(request.port ? request.port : kTimePort);
  Socket socket(ConnectWithTimeout(context.target, std::max(request.timeoutMs, kMinConnectMs), true));
  if (!socket) {
    TraceLine(context.trace, "connect failed (" + std::to_string(GetLastNetError()) + ")\r\n");
    answer.status = -1;
    return;
  }
  std::array<uint8_t, kRfc868Bytes> bytes{};
  std::size_t have = 0;
  const uint32_t start = TickCount();
  const unsigned limit = std::max(request.timeoutMs, kMinGreetingMs);
  while (have < bytes.size()) {
    uint32_t spent = TickCount() - start;
    if (spent >= limit || Stopping(request.stop)) {
      answer.status = kErrTimedOut;
      return;
    }
    int n = RecvWithTimeout(socket.get(), bytes.data() + have, bytes.size() - have, 0, limit - spent);
    if (n < 0) {
      answer.status = GetLastNetError();
      return;
    }
    if (n == 0) {
      // Closed without a greeting is what the dialogue probe calls an unmet expectation.
      answer.status = have == 0 ? 14 : kTimeStatusShortAnswer;
      return;
    }
    have += static_cast<std::size_t>(n);
  }
  answer.localMs = NowMilliseconds();
  uint32_t count = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                   static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  answer.serverMs = DecodeRfc868(count, answer.localMs / 1000) * 1000;
  answer.status = 0;
}

void AskSntp(ProbeContext& context, const TimeRequest& request, TimeAnswer& answer) {
  context.target.sin_port = htons(request.port ? request.port : kSntpPort);
  Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) {
    answer.status = WsaFromErrno(errno);
    return;
  }
  // A connected datagram socket only hands us datagrams from the server's address and port.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&context.target), sizeof context.target) != 0) {
    answer.status = WsaFromErrno(errno);
    return;
  }
  const int64_t t1 = NowMilliseconds();
  const NtpTimestamp sent = NtpFromUnixMs(t1);
  auto request48 = BuildSntpRequest(sent);
  if (::send(socket.get(), request48.data(), request48.size(), 0) < 0) {
    answer.status = WsaFromErrno(errno);
    return;
  }
  const uint32_t start = TickCount();
  const unsigned limit = request.timeoutMs;
  std::array<uint8_t, 512> buffer{};
  for (;;) {
    uint32_t spent = TickCount() - start;
    if (spent >= limit || Stopping(request.stop)) {
      answer.status = kErrTimedOut;
      return;
    }
    // Waits in slices of at most a second so Stop is noticed.
    int ready = WaitReadable(socket.get(), std::min<unsigned>(limit - spent, 1000));
    if (ready < 0) {
      answer.status = GetLastNetError();
      return;
    }
    if (ready == 0) continue;
    ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
    const int64_t t4 = NowMilliseconds();
    if (n < 0) {
      answer.status = WsaFromErrno(errno);
      return;
    }
    SntpPacket reply;
    if (!ParseSntpPacket(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(n)), reply)) {
      TraceLine(context.trace, "short SNTP reply dropped\r\n");
      continue;
    }
    SntpVerdict verdict = CheckSntpReply(reply, sent);
    if (verdict == SntpVerdict::kNotOurs) {
      TraceLine(context.trace, "SNTP reply for another request dropped\r\n");
      continue;
    }
    answer.localMs = t4;
    answer.stratum = reply.stratum;
    switch (verdict) {
      case SntpVerdict::kBadReply: answer.status = kTimeStatusBadReply; return;
      case SntpVerdict::kKissOfDeath:
        answer.status = kTimeStatusKissOfDeath;
        answer.kiss = KissCode(reply);
        return;
      case SntpVerdict::kUnsynchronised: answer.status = kTimeStatusUnsynchronised; return;
      default: break;
    }
    int64_t t2 = UnixMsFromNtp(reply.receive, t1), t3 = UnixMsFromNtp(reply.transmit, t4);
    SntpMeasure m = MeasureSntp(t1, t2, t3, t4);
    answer.serverMs = t4 + m.offsetMs;
    answer.delayMs = m.delayMs;
    answer.status = 0;
    return;
  }
}

}  // namespace

bool ParseTimeProtocol(std::string_view name, TimeProtocol& protocol) {
  if (name == "time") protocol = TimeProtocol::kTime;
  else if (name == "sntp") protocol = TimeProtocol::kSntp;
  else return false;
  return true;
}

const char* TimeProtocolName(TimeProtocol protocol) { return protocol == TimeProtocol::kSntp ? "sntp" : "time"; }

TimeAnswer QueryTime(const TimeRequest& request) {
  TimeAnswer answer;
  ProbeContext context;
  context.trace = request.trace;
  context.timeout = request.timeoutMs;
  context.stop = request.stop;
  if (!ResolveHost(context, request.host)) {
    answer.status = kTimeStatusResolveFailed;
    return answer;
  }
  if (request.protocol == TimeProtocol::kSntp)
    AskSntp(context, request, answer);
  else
    AskTimeProtocol(context, request, answer);
  return answer;
}

}  // namespace tralbex
