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
#include "scan/probes.h"
#include "time/sntp.h"
#include "time/time_value.h"

namespace tralbex {

namespace {

constexpr std::size_t kRfc868Bytes = 4;
constexpr unsigned kSntpStopSliceMs = 100;

bool Stopping(const RunState* stop) { return stop && stop->load() != Running; }

// RFC 868 through the dialogue probe: it connects, takes the server's first bytes as the greeting and,
// on port 37, decodes four or more of them into context.TimeValue and its date line. Fewer than four
// bytes still meet the greeting's expectation ".", so such an answer is told apart here by the captured
// line: a decoded answer always captures the 19-character date.
void AskTimeProtocol(ProbeContext& context, const TimeRequest& request, TimeAnswer& answer) {
  int result = kProbeNotConnected;
  unsigned elapsed = 0;
  context.result = &result;
  context.elapsed = &elapsed;
  context.TimeValue = 0;
  std::string capture;
  const DialogueScript script{".", "", "", ""};
  const uint16_t port = request.port ? request.port : kTimePort;
  if (ProbeTcpDialogue(context, port, request.timeoutMs, script, &capture) != 0) {
    answer.status = result != 0 ? result : kProbeNotConnected;
    return;
  }
  if (capture.size() < kRfc868Bytes) {
    answer.status = kTimeStatusShortAnswer;
    return;
  }
  answer.localMs = NowMilliseconds();
  answer.serverMs = UnwrapTimeValue(context.TimeValue, answer.localMs / 1000) * 1000;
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
    // Waits in short slices so that a stop is noticed at once.
    int ready = WaitReadable(socket.get(), std::min<unsigned>(limit - spent, kSntpStopSliceMs));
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
