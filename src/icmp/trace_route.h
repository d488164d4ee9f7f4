// The traceroute engines. One trace runs on a worker thread: echo requests go towards the destination
// with time-to-live 1, 2, 3 ..., one line per hop goes to the output window, and the echo-service engine
// tells the page about each hop (WM_TOOL_NOTIFY0/1) so that it can fill its report list and hop graph.
//
// The "RawSock" mode picks the engine: 0 the echo-service engine (ICMP datagram sockets, two echoes per
// hop, per-probe TTL, TOS and source route as socket options); 2 one raw ICMP socket whose TTL is set per
// probe; any other value an IPPROTO_RAW socket sending our own IPv4 header plus a raw ICMP socket that
// listens. The raw engines need CAP_NET_RAW.
//
// Notifications of the echo-service engine (all synchronous Sends to the page):
//   WM_TOOL_RUNSTATE (0, 0)                 worker start and end (both engines)
//   WM_TOOL_NOTIFY0  (0, 0)                 hop loop start
//   WM_TOOL_NOTIFY1  (0, hop << 16)         start of a hop
//   WM_TOOL_NOTIFY1  (&TraceReply or 0, hop << 16 | state)   end of a hop; state 1 answered, 2 no answer;
//                                           the record is 0 until a reply has arrived in this trace and is
//                                           valid only during the call; its rtt is the hop's average
//   WM_TOOL_NOTIFY0  (0xFF, lastHop << 16 | (lastStatus & 0xFFFF))   hop loop end
//   WM_TOOL_NOTIFY0  (0xFE, the same)       end of a round of a repeated trace that more rounds follow;
//                                           the last round (or the one a stop cut short) ends with 0xFF
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "icmp/trace_stats.h"
#include "net/sinks.h"

namespace tralbex {

inline constexpr int kTracePayloadSize = 50;      // echo data bytes of the echo-service engine
inline constexpr unsigned kTraceDefaultTimeout = 3000;  // used when the request's time-out is 0
inline constexpr int kHopAnswered = 1;
inline constexpr int kHopNoAnswer = 2;
inline constexpr int kStatusTtlExpired = 11013;
inline constexpr int kIcmpLastStatus = 11255;  // the highest ICMP status number
inline constexpr int kTraceModeEcho = 0;
inline constexpr int kTraceModeRawIcmp = 2;
inline constexpr int kTraceModeRawIp = 1;

// The reply record of one echo, as the page receives it.
struct TraceReply {
  uint32_t address = 0;     // source of the reply, network byte order
  int status = 0;           // 0 echo reply; an ICMP status (11013 TTL expired ...); else the failure
  long rtt = 0;             // round-trip ms (the hop's average in the end-of-hop notification)
  uint64_t rttMicros = 0;   // the same in microseconds, which is what the lines and rows show
  unsigned dataSize = 0;    // echo data bytes of an echo reply
  int ttl = 0;              // received IP options
  int tos = 0;
  int flags = 0;
  int optionsSize = 0;
  int icmpCode = -1;        // the raw engines' answer: its ICMP code (status holds its type)
  // The reverse name of the address when names are resolved and the reply passed or reached (looked up
  // once, by the worker, so the page never waits on a lookup); empty otherwise.
  std::string hostName;
};

// Per-probe IP options of the echo-service engine.
struct TraceEchoOptions {
  int ttl = 0;
  int tos = 0;
  int flags = 0;
  std::vector<uint8_t> options;  // option bytes (a loose source route), empty for none
};

// The echo transport of the echo-service engine.
class TraceEchoService {
 public:
  virtual ~TraceEchoService() = default;
  // True when echoes can be sent at all (an ICMP datagram socket can be opened).
  virtual bool Available() = 0;
  // Sends one echo and waits at most timeoutMs. True when a reply arrived: reply holds the replying
  // address, status 0 (destination) or an ICMP status of a router's error (11013 ...), the round trip and
  // the data size. False when none did: reply.status is the failure (11010 time-out, a socket error
  // number, -1 when the service is missing).
  virtual bool Echo(uint32_t target, std::span<const uint8_t> data, const TraceEchoOptions& options,
                    unsigned timeoutMs, TraceReply& reply) = 0;
};

// The system's ICMP datagram socket service, one socket per echo (shareable between threads).
TraceEchoService& SystemTraceEchoService();

// The same service for one trace: a single socket, opened in the calling thread's network namespace
// by Available() (or the first echo), reused for every echo and closed with the object. Not shareable.
// A wait ends within a quarter of a second once `stop` (when given) leaves Running.
std::unique_ptr<TraceEchoService> OpenTraceEchoSession(const RunState* stop = nullptr);

// One trace, filled by the page (or the CLI) and copied for the worker.
struct TraceRequest {
  OutputWindow* output = nullptr;   // every printed line
  PageWindow* page = nullptr;       // the notifications
  sockaddr_in destination{};        // filled by StartTrace
  unsigned timeout = 0;             // ms per echo; the page passes at least 900
  int mode = kTraceModeEcho;        // the "RawSock" setting
  std::string host;                 // as typed, at most 255 characters; "host,gateway,..." is a source route
  int maxHops = 0;                  // the page passes at least 5
  int payloadSize = kTracePayloadSize;
  bool resolve = false;             // reverse-resolve hop addresses
  RunState* state = nullptr;        // polled for a stop request; set to Idle at the end
  // Repeated traces (echo-service engine only): `rounds` traces one after the other, `roundPause` ms
  // apart, 0 rounds repeating until the state leaves Running. Each echo is counted in `stats` when given.
  int rounds = 1;
  unsigned roundPause = 1000;
  TraceStats* stats = nullptr;
  // The raw engines send no notifications; this hears each hop's outcome instead (the CLI's document):
  // answered with the reply's address, round trip, name, ICMP type in `status` and code in `icmpCode`, or
  // not (status 11010).
  std::function<void(int hop, bool answered, const TraceReply& reply)> rawHop;
  // Seams for tests; empty means the real thing.
  TraceEchoService* echoService = nullptr;             // default OpenTraceEchoSession()
  std::function<std::string(uint32_t)> reverseName;    // default ReverseName
  std::string payloadText;                             // default EchoPayload()
};

// Resolves the part of the host before its first comma into request.destination and prints "Tracing
// route to ...". On failure prints "Failed to resolve name ..." with that part, sets the run state to
// Idle and returns false.
bool PrepareTrace(TraceRequest& request);

// PrepareTrace, then the worker on a thread of its own. The thread is handed to *worker when given
// (the caller joins it), else detached. False (run state Idle, a line printed) when nothing runs.
bool StartTrace(const TraceRequest& request, std::thread* worker = nullptr);

// The worker bodies, run on the calling thread: both send WM_TOOL_RUNSTATE at start and end and set the
// run state to Idle before the last one. They return true when the destination answered.
bool TraceEchoWorker(TraceRequest& request);
bool TraceRawWorker(TraceRequest& request);
// The worker the request's mode selects.
bool RunTraceWorker(TraceRequest& request);

// The locale's date and time, for the page's start and end lines.
std::string TraceTimeText();

}  // namespace tralbex
