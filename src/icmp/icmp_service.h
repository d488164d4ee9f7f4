// The system ICMP service: one echo request through Linux's unprivileged ICMP datagram socket
// (socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP)), the counterpart of a system echo library.
//
// The kernel owns the echo identifier (it is the socket's "port") and the checksum; we choose the
// sequence and the data, and match the reply on both. ICMP errors about our request (unreachables,
// time exceeded) arrive on the socket's error queue once IP_RECVERR is on, with the router that sent
// them as the "offender". The service needs no privilege, but the kernel only opens such a socket for
// a process whose group lies in net.ipv4.ping_group_range (per network namespace).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/errors.h"
#include "net/sinks.h"

namespace tralbex {

// Status of an echo whose service is missing (the socket cannot be opened).
inline constexpr int kIcmpServiceMissing = -1;

// Per-request IP settings of one echo.
struct EchoOptions {
  int ttl = 0;                     // time to live, 0 = the system's default
  int tos = 0;                     // type of service byte, 0 = leave as it is
  std::vector<uint8_t> ipOptions;  // IP header options (IP_OPTIONS bytes, e.g. a loose source route); empty = none
};

// The outcome of one echo.
struct EchoReply {
  // 0: echo reply received;
  // 11002 .. 11018, 11050: an ICMP error about our request (IcmpStatusFromMessage), e.g. 11013 TTL expired;
  // 11010: no answer within the time-out;
  // 10004 and up: a socket error as its Windows Sockets number (10013 no permission, 10040 too big ...);
  // -1 (kIcmpServiceMissing): the ICMP datagram service is not available.
  int status = kErrHostUnreachable;
  uint32_t from = 0;  // network order: who answered (the target, or the router that sent the ICMP error)
  unsigned rtt = 0;   // ms from the send to the answer; 0 when there was none
  uint64_t rttMicros = 0;  // the same in µs: LAN round trips are well below a millisecond
  int ttl = -1;            // the echo reply's time to live as it arrived; -1 when not known
};

// True when an ICMP datagram socket can be opened right now in the calling thread's network
// namespace. Not cached: the answer changes with ping_group_range and with the namespace.
bool IcmpServiceAvailable();

// The reason the service is missing, for the user: how to allow it (ping_group_range) or to use the
// raw transport instead; `brief` gives one short line for a status bar. Empty when the service is
// available.
std::string IcmpServiceAdvice(bool brief = false);

// Sends one echo request carrying `data` to `targetNetworkOrder` and waits at most `timeoutMs` for
// its answer. Replies to other requests (other sequence numbers or other data) are skipped and the
// wait goes on. Opens and closes its own socket (an IcmpEchoSocket of its own), keeps no state: any number of calls may run at
// once on different threads. Never blocks longer than the time-out (plus the send); once the program
// is ending (gShutdownEvent), or `stop` (when given) leaves Running, the wait stops within a quarter of
// a second with 10004.
EchoReply IcmpServiceEcho(uint32_t targetNetworkOrder, std::span<const uint8_t> data, const EchoOptions& options,
                          unsigned timeoutMs, const RunState* stop = nullptr);

// One ICMP datagram socket reused for a series of echoes (a trace): opened once, in the network
// namespace of the thread that first uses it, instead of once per echo. Each echo sets only the IP
// options that differ from the previous one, gets a fresh sequence, and first drops error-queue
// entries left by earlier echoes; replies and errors are matched on sequence and data exactly as
// IcmpServiceEcho does. Not for concurrent use: one object per series, one echo at a time.
class IcmpEchoSocket {
 public:
  IcmpEchoSocket() = default;
  IcmpEchoSocket(const IcmpEchoSocket&) = delete;
  IcmpEchoSocket& operator=(const IcmpEchoSocket&) = delete;

  // Opens the socket unless it is open. False when it cannot be: OpenStatus() says why
  // (kIcmpServiceMissing, or a Windows Sockets number). A failed open is tried again on the next call.
  bool Open();
  bool IsOpen() const { return socket_.valid(); }
  int OpenStatus() const { return openStatus_; }

  // As IcmpServiceEcho, on this socket (opened first when needed).
  EchoReply Echo(uint32_t targetNetworkOrder, std::span<const uint8_t> data, const EchoOptions& options,
                 unsigned timeoutMs, const RunState* stop = nullptr);

 private:
  bool ApplyOptions(const EchoOptions& options, int& status);
  void DropStaleErrors();

  Socket socket_;
  int openStatus_ = 0;
  bool used_ = false;  // an echo has gone out: its errors may still be queued
  // The IP settings the socket carries now; a fresh socket has the system's defaults.
  int ttl_ = 0;        // 0 = the default
  int tos_ = 0;
  std::vector<uint8_t> ipOptions_;
};

// --- Parsing of what the socket delivers (exposed for the tests and the fuzzer) ------------------------

// Echo header as a datagram socket delivers it (no IP header): type, code, checksum, identifier, sequence.
inline constexpr std::size_t kIcmpHeaderSize = 8;
inline constexpr uint8_t kIcmpEchoReply = 0;
inline constexpr uint8_t kIcmpEchoRequest = 8;

// True when `packet` is the echo reply to the request with `sequence` (network order on the wire) and
// exactly `data` as its data.
bool IsOwnEchoReply(std::span<const uint8_t> packet, uint16_t sequence, std::span<const uint8_t> data);

// An ICMP error read from the error queue, reduced to what the echo reports.
struct QueuedIcmpError {
  int status = 0;     // 11002 .. 11050 for an ICMP error, a Windows Sockets number for a local error
  uint32_t from = 0;  // network order, the offender (0 when not given)
};

// Interprets one sock_extended_err with its offender address as laid out in the IP_RECVERR control
// message (`cmsgData`). `quoted` is the returned copy of the offending packet (our echo header and
// data); an error that quotes a different sequence is not ours and gives false.
bool ParseQueuedError(std::span<const uint8_t> cmsgData, std::span<const uint8_t> quoted, uint16_t sequence,
                      QueuedIcmpError& out);

}  // namespace tralbex
