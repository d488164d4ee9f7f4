#include "icmp/trace_route.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <thread>

#include "icmp/trace_options.h"
#include "icmp/trace_raw_packet.h"
#include "icmp/trace_settings.h"
#include "icmp/trace_texts.h"
#include "net/errors.h"
#include "net/escape.h"
#include "net/texts.h"
#include "net/local_config.h"
#include "net/output.h"
#include "net/raw_sock.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/time_text.h"
#include "net/timing.h"

namespace tralbex {

namespace {

constexpr std::size_t kMaxHostText = 255;
constexpr int kRawResultMax = 256;
constexpr uint32_t kRawWaitSlice = 250;  // ms
constexpr const char* kRawAlternative = "use the echo engine (--engine echo, or RawSock 0 in the Preferences)";

void Print(const TraceRequest& request, std::string_view text) { AppendOutput(request.output, text); }

void Notify(const TraceRequest& request, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (request.page) request.page->Send(message, wParam, lParam);
}

bool StillRunning(const TraceRequest& request) { return !request.state || request.state->load() == Running; }

void EndWorker(TraceRequest& request) {
  if (request.state) request.state->store(Idle);
  Notify(request, WM_TOOL_RUNSTATE, 0, 0);
}

std::string ReverseOf(const TraceRequest& request, uint32_t address) {
  return request.reverseName ? request.reverseName(address) : ReverseName(address);
}

std::string PayloadText(const TraceRequest& request) {
  return request.payloadText.empty() ? EchoPayload() : request.payloadText;
}

// ---- the echo-service engine ------------------------------------------------------------------------

void Count(const TraceRequest& request, int hop, bool answered, const TraceReply& reply) {
  if (request.stats) request.stats->RecordEcho(hop, answered, reply.address, reply.rttMicros, reply.status);
}

struct RoundEnd {
  int lastHop = 0;
  int lastStatus = kIcmpTimedOut;
};

// One pass over the hops, from the "Hop Avg ..." header to the last hop's notification.
RoundEnd TraceEchoHops(TraceRequest& request, TraceEchoService& service, std::span<const uint8_t> payload) {
  const unsigned timeout = request.timeout ? request.timeout : kTraceDefaultTimeout;
  const uint32_t target = request.destination.sin_addr.s_addr;
  Print(request, kTraceHeader);
  Notify(request, WM_TOOL_NOTIFY0, 0, 0);

  int lastStatus = kIcmpTimedOut;
  int hop = 1;
  uint64_t previousAverage = 0;  // microseconds
  TraceReply record;         // the reply record as it stands after the latest echo
  bool anyReply = false;     // the page gets the record only once something has answered
  const std::vector<uint8_t> route = BuildSourceRouteOption(request.host, target);

  while (hop <= request.maxHops && StillRunning(request) &&
         (lastStatus == kStatusTtlExpired || lastStatus == kIcmpTimedOut)) {
    Notify(request, WM_TOOL_NOTIFY1, 0, EncodeTraceHop({hop, 0}));
    int hopState = kHopAnswered;
    TraceEchoOptions options;
    options.ttl = hop;
    options.options = route;
    if (!StillRunning(request)) break;

    uint64_t average = 0;  // microseconds
    TraceReply first;
    const bool firstAnswered = service.Echo(target, payload, options, timeout, first);
    // A stop cuts the wait short: that hop was not measured, so it gets no line.
    if (!StillRunning(request)) break;
    Count(request, hop, firstAnswered, first);
    if (!firstAnswered) {
      lastStatus = first.status;
      record.status = first.status;
      record.hostName.clear();
      Print(request, FormatLine(kTraceStarLine, static_cast<unsigned>(hop), IcmpStatusText(first.status).c_str()));
      hopState = kHopNoAnswer;
    } else {
      anyReply = true;
      record = first;
      average = first.rttMicros;
      const bool passedOrArrived = first.status == 0 || first.status == kStatusTtlExpired;
      std::string note = passedOrArrived ? std::string() : IcmpStatusText(first.status);
      const std::string address = FormatAddress(first.address);
      std::string name;
      if (request.resolve && note.empty()) note = name = ReverseOf(request, first.address);

      if (passedOrArrived) {
        TraceReply second;
        const bool secondAnswered = service.Echo(target, payload, options, timeout, second);
        if (!StillRunning(request)) break;
        Count(request, hop, secondAnswered, second);
        if (request.stats && !name.empty()) request.stats->SetHostName(hop, name);
        if (!secondAnswered) {
          record.status = second.status;
          record.hostName.clear();
          hopState = kHopNoAnswer;
          Print(request,
                FormatLine(kTraceStarLine, static_cast<unsigned>(hop), IcmpStatusText(second.status).c_str()));
        } else {
          record = second;
          record.hostName = name;
          average = (second.rttMicros + first.rttMicros) / 2;
          const std::string shown = FormatMicros(average);
          const std::string diff = TraceDiffText(static_cast<int64_t>(average) - static_cast<int64_t>(previousAverage));
          if (note.empty())
            Print(request, FormatLine(kTraceHopLine, static_cast<unsigned>(hop), shown.c_str(), diff.c_str(),
                                      address.c_str()));
          else
            Print(request, FormatLine(kTraceHopNoteLine, static_cast<unsigned>(hop), shown.c_str(), diff.c_str(),
                                      address.c_str(), note.c_str()));
          previousAverage = average;
        }
      }
      // A router's other errors (unreachable ...) print no line; the status ends the loop below.
      lastStatus = record.status;
    }

    record.rttMicros = average;
    record.rtt = static_cast<long>(average / 1000);
    Notify(request, WM_TOOL_NOTIFY1, anyReply ? reinterpret_cast<uintptr_t>(&record) : 0,
           EncodeTraceHop({hop, hopState}));
    ++hop;
  }

  return {hop - 1, lastStatus};
}

// Waits `ms` between two rounds; false when a stop came first.
bool PauseBetweenRounds(const TraceRequest& request, unsigned ms) {
  const Stopwatch waited;
  while (StillRunning(request)) {
    const uint64_t elapsed = waited.Millis();
    if (elapsed >= ms) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(ms - elapsed, 50)));
  }
  return false;
}

// The rounds of the trace; true when the destination answered in the last round that ended.
bool TraceEchoRounds(TraceRequest& request, TraceEchoService& service, std::span<const uint8_t> payload) {
  const int rounds = std::max(request.rounds, 0);
  RoundEnd end;
  for (int round = 1; rounds == 0 || round <= rounds; ++round) {
    if (round > 1 && !PauseBetweenRounds(request, request.roundPause)) {
      // Stopped between two rounds: the run ends with what the last round found.
      Notify(request, WM_TOOL_NOTIFY0, kTraceRunEnded, EncodeTraceEnd(end.lastHop, end.lastStatus));
      break;
    }
    end = TraceEchoHops(request, service, payload);
    const bool last = round == rounds || !StillRunning(request);
    if (request.stats && StillRunning(request)) request.stats->EndRound();
    Notify(request, WM_TOOL_NOTIFY0, last ? kTraceRunEnded : kTraceRoundEnded,
           EncodeTraceEnd(end.lastHop, end.lastStatus));
    Print(request, end.lastStatus == 0 ? kTraceReached : kTraceNotReached);
    if (last) break;
  }
  return end.lastStatus == 0;
}

// ---- the raw engines --------------------------------------------------------------------------------

struct RawTrace {
  int sendSocket = -1;
  int listenSocket = -1;
  uint16_t identifier = 0;
  uint32_t source = 0;   // raw IP engine: the header's source address
  std::string payload;   // kRawPayloadBytes of payload text
};

// The address the routing table uses towards the destination, so replies come back to an address of the
// interface the probes leave from; 0 lets the kernel fill it in.
uint32_t SourceFor(uint32_t destination) {
  Socket probe(socket(AF_INET, SOCK_DGRAM, 0));
  if (probe) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = destination;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (connect(probe.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(probe.get(), reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr != 0)
      return local.sin_addr.s_addr;
  }
  return LocalAddresses()[1];
}

bool SendRawProbe(const RawTrace& raw, const sockaddr_in& destination, unsigned hop, const TraceRequest& request) {
  RawProbeId probe{destination.sin_addr.s_addr, raw.identifier, static_cast<uint16_t>(hop)};
  const auto icmp = BuildRawProbe(probe, raw.payload, TickCount());
  if (request.mode == kTraceModeRawIcmp) {
    int ttl = static_cast<int>(hop);
    if (setsockopt(raw.sendSocket, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) return FailFromErrno(), false;
    ssize_t sent = sendto(raw.sendSocket, icmp.data(), icmp.size(), 0,
                          reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (sent < 0) return FailFromErrno(), false;
    return true;
  }
  std::array<uint8_t, kRawPacketBytes> packet{};
  const auto header = BuildRawIpHeader(static_cast<uint16_t>(TickCount()), static_cast<uint8_t>(hop), raw.source,
                                       destination.sin_addr.s_addr);
  std::copy(header.begin(), header.end(), packet.begin());
  std::copy(icmp.begin(), icmp.end(), packet.begin() + kIpHeaderBytes);
  ssize_t sent = sendto(raw.sendSocket, packet.data(), packet.size(), 0,
                        reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  if (sent < 0) return FailFromErrno(), false;
  return true;
}

// Prints the hop's line for an answer and returns its ICMP type.
int HandleRawReply(const RawReply& reply, const sockaddr_in& sender, unsigned hop, const TraceRequest& request,
                   uint64_t elapsedMicros, TraceReply& answer) {
  const std::string from = FormatAddress(sender);
  std::string line = reply.type == kRawEchoReply || reply.type == kIcmpTimeExceeded
                         ? FormatLine(kRawTimedLine, hop, from.c_str(), "time", FormatMicros(elapsedMicros).c_str())
                         : FormatLine(kRawTypeLine, hop, from.c_str(), IcmpTypeName(reply.type));
  answer.address = sender.sin_addr.s_addr;
  answer.icmpCode = reply.code;
  answer.rttMicros = elapsedMicros;
  answer.rtt = static_cast<long>(elapsedMicros / 1000);
  if (request.resolve) {
    std::string name = ReverseOf(request, sender.sin_addr.s_addr);
    if (!name.empty()) line += " " + name;
    answer.hostName = name;
  }
  Print(request, line + "\r\n");
  return reply.type;
}

// Waits for the answer to the hop's probe: its ICMP type, or -1 when none came within the time-out.
// Datagrams that are not an answer to this probe (other traffic, port unreachables, late answers to
// earlier hops) are passed over without extending the wait.
int ReceiveRawReply(const RawTrace& raw, unsigned hop, const TraceRequest& request, uint32_t sendTick,
                    const Stopwatch& sent, TraceReply& answer) {
  const RawProbeId probe{request.destination.sin_addr.s_addr, raw.identifier, static_cast<uint16_t>(hop)};
  const unsigned timeout = request.timeout ? request.timeout : kTraceDefaultTimeout;
  std::array<uint8_t, kRawReceiveBytes> buffer{};
  for (;;) {
    const uint32_t elapsed = TickCount() - sendTick;
    if (elapsed >= timeout) {
      SetLastNetError(kErrTimedOut);
      return -1;
    }
    // A stop (or the page closing) is seen within one slice of the wait.
    if (!StillRunning(request)) {
      SetLastNetError(kErrTimedOut);
      return -1;
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    int n = RecvFromWithTimeout(raw.listenSocket, buffer.data(), buffer.size(), 0, &from, &fromLength,
                                std::min(timeout - elapsed, kRawWaitSlice));
    if (n < 0 && GetLastNetError() == kErrTimedOut) continue;
    if (n < 0) return -1;
    const RawReply reply = ParseRawReply(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(n)), probe);
    if (reply.answer)
      return HandleRawReply(reply, from, hop, request, static_cast<uint64_t>(sent.Elapsed().count()), answer);
  }
}

bool TraceRawHops(TraceRequest& request, const RawTrace& raw) {
  int lastResult = kIcmpTimedOut;
  // This engine stops one hop short of the maximum.
  for (int hop = 1; hop < request.maxHops && StillRunning(request) && lastResult != 0; ++hop) {
    const uint32_t sendTick = TickCount();
    const Stopwatch sent;
    int result = -1;
    TraceReply answer;
    if (SendRawProbe(raw, request.destination, static_cast<unsigned>(hop), request))
      result = ReceiveRawReply(raw, static_cast<unsigned>(hop), request, sendTick, sent, answer);
    if (!StillRunning(request)) break;
    if (request.rawHop) {
      const bool answered = result >= 0 && result <= kRawResultMax;
      answer.status = answered ? result : kIcmpTimedOut;
      request.rawHop(hop, answered, answer);
    }
    if (result < 0 || result > kRawResultMax) {
      Print(request, FormatLine(kRawStarLine, static_cast<unsigned>(hop), "") + "\r\n");
      lastResult = kIcmpTimedOut;
    } else if (result == kIcmpTimeExceeded) {
      lastResult = kIcmpTimedOut;
    } else {
      lastResult = result;
    }
  }
  Print(request, std::string(lastResult == 0 ? kRawReached : kRawNotReached) + "\r\n");
  return lastResult == 0;
}

uint16_t TraceIdentifier() {
  std::random_device random;
  return static_cast<uint16_t>(random() ^ static_cast<unsigned>(getpid()));
}

}  // namespace

bool PrepareTrace(TraceRequest& request) {
  if (request.host.size() > kMaxHostText) request.host.resize(kMaxHostText);
  const std::string_view hostPart = TraceHostPart(request.host);
  uint32_t address = 0;
  int error = 0;
  if (!ParseDottedAddress(hostPart, address) && !ResolveName(hostPart, address, error)) {
    // The text is still cut at its first comma here: the message names what was looked up.
    if (error == kIcmpInvalidAddress)
      Print(request, ErrorText(kIcmpInvalidAddress) + " " + FormatAddress(INADDR_NONE) + "\r\n");
    else
      Print(request, FormatLine(kTraceResolveFailed, OneLine(hostPart).c_str()));
    if (request.state) request.state->store(Idle);
    return false;
  }
  request.destination = sockaddr_in{};
  request.destination.sin_family = AF_INET;
  request.destination.sin_addr.s_addr = address;
  Print(request, FormatLine(kTraceTracing, FormatAddress(address).c_str()));
  return true;
}

bool StartTrace(const TraceRequest& request, std::thread* worker) {
  auto copy = std::make_unique<TraceRequest>(request);
  if (!PrepareTrace(*copy)) return false;
  try {
    std::thread thread([owned = std::move(copy)]() mutable { RunTraceWorker(*owned); });
    if (worker)
      *worker = std::move(thread);
    else
      thread.detach();
  } catch (const std::system_error&) {
    Print(request, kTraceNoThread);
    if (request.state) request.state->store(Idle);
    return false;
  }
  return true;
}

bool TraceEchoWorker(TraceRequest& request) {
  Notify(request, WM_TOOL_RUNSTATE, 0, 0);
  std::unique_ptr<TraceEchoService> session;
  if (!request.echoService) session = OpenTraceEchoSession(request.state);
  TraceEchoService& service = request.echoService ? *request.echoService : *session;
  bool reached = false;
  if (!service.Available()) {
    Print(request, kTraceServiceMissing);
  } else {
    // The payload text cut to the payload size, or padded with zero bytes up to it.
    const int size = std::max(request.payloadSize, 0);
    const std::string text = PayloadText(request);
    std::vector<uint8_t> payload(static_cast<std::size_t>(size), 0);
    std::memcpy(payload.data(), text.data(), std::min(text.size(), payload.size()));

    // The destination itself first, without options.
    TraceReply reply;
    const unsigned timeout = request.timeout ? request.timeout : kTraceDefaultTimeout;
    if (!service.Echo(request.destination.sin_addr.s_addr, payload, TraceEchoOptions{}, timeout, reply)) {
      Print(request, IcmpStatusText(reply.status) + "\r\n");
    } else if (reply.status == 0) {
      Print(request, FormatLine(kTraceDestBytes, static_cast<int>(reply.dataSize),
                                FormatAddress(reply.address).c_str(), FormatMicros(reply.rttMicros).c_str()));
    } else {
      Print(request, FormatLine(kTraceDestStatus, IcmpStatusText(reply.status).c_str(),
                                FormatAddress(reply.address).c_str(), FormatMicros(reply.rttMicros).c_str()));
    }

    reached = TraceEchoRounds(request, service, payload);
  }
  EndWorker(request);
  return reached;
}

bool TraceRawWorker(TraceRequest& request) {
  Notify(request, WM_TOOL_RUNSTATE, 0, 0);
  bool reached = false;
  Socket sendSocket;
  Socket listenSocket;
  // A refused socket gets its number and, for the missing privilege, what to do about it.
  auto refused = [&request](const char* format) {
    const int code = WsaFromErrno(errno);
    Print(request, FormatLine(format, static_cast<unsigned>(code)) + "\r\n");
    if (code == kErrAccess) Print(request, RawRefusedAdvice(kRawAlternative) + "\r\n");
  };
  if (request.mode == kTraceModeRawIcmp) {
    sendSocket = Socket(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP));
    if (!sendSocket) refused(kRawSendSocketFailed);
  } else {
    sendSocket = Socket(socket(AF_INET, SOCK_RAW, IPPROTO_RAW));
    if (!sendSocket) {
      refused(kRawSendSocketFailed);
    } else {
      listenSocket = Socket(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP));
      if (!listenSocket) {
        refused(kRawListenSocketFailed);
        sendSocket.Close();
      }
    }
  }
  if (sendSocket) {
    RawTrace raw;
    raw.sendSocket = sendSocket.get();
    raw.listenSocket = listenSocket ? listenSocket.get() : sendSocket.get();
    raw.identifier = TraceIdentifier();
    raw.payload = PayloadText(request);
    raw.payload.resize(kRawPayloadBytes, '\0');
    if (request.mode != kTraceModeRawIcmp) raw.source = SourceFor(request.destination.sin_addr.s_addr);
    reached = TraceRawHops(request, raw);
  }
  EndWorker(request);
  return reached;
}

bool RunTraceWorker(TraceRequest& request) {
  return request.mode == kTraceModeEcho ? TraceEchoWorker(request) : TraceRawWorker(request);
}

std::string TraceTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128] = {};
  std::size_t n = std::strftime(text, sizeof text, "%c", &local);
  return std::string(text, n);
}

}  // namespace tralbex
