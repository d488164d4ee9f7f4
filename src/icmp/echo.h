// One ICMP echo to one IPv4 host, through either transport:
// - the ICMP datagram service (icmp_service.h): no privilege needed, carries the echo payload text
//   repeated to the data size;
// - a raw ICMP socket (needs CAP_NET_RAW): a fixed 48-byte request built and checked here.
// The Ping worker (ping_worker.h), the Info page and the Scan tool send their echoes through EchoOnce.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/probe_context.h"
#include "net/sinks.h"

namespace tralbex {

// Data-size bounds of the Ping worker's echoes (StartPing clamps to them).
inline constexpr unsigned kEchoMinData = 28;
inline constexpr unsigned kEchoMaxData = 16384;
// The shortest time-out StartPing lets through, ms.
inline constexpr unsigned kEchoMinTimeout = 300;

// Why CheckRawEchoReply passed over a packet. A raw socket sees all ICMP that reaches the host, so
// these only go to the trace sink: they never become an echo's result.
inline constexpr int kRawReplyTruncated = 10;    // not IPv4, or shorter than its IP header + 8
inline constexpr int kRawReplyNotEcho = 11;      // not an echo reply (type 0): an error, a request ...
inline constexpr int kRawReplyForeign = 12;      // an echo reply with another identifier or sequence
inline constexpr int kRawReplyOtherSource = 13;  // an echo reply from an address other than the target

// The raw echo request: 48 bytes of ICMP (the system adds the IP header).
inline constexpr std::size_t kRawRequestSize = 48;
// The raw transport reads at most this many bytes of a reply (IP header included).
inline constexpr std::size_t kRawReplyMax = 128;

// 1 when the ICMP datagram service can be used (an ICMP datagram socket opens in this namespace),
// 0 otherwise; every echo through it then fails with -1. Cheap: asks the system each time.
int LoadIcmpLibrary();

// The echo data of the datagram transport: `payload` repeated to `size` bytes (the last copy cut),
// or its first `size` bytes when it is long enough. An empty payload gives `size` zero bytes.
std::vector<uint8_t> EchoData(std::string_view payload, std::size_t size);

// Builds the raw request: type 8, code 0, the checksum, `identifier` and the sequence 1 (both
// little-endian), `sendTick` (little-endian) at offset 8, then 36 bytes of 'I'.
std::array<uint8_t, kRawRequestSize> BuildRawEchoRequest(uint16_t identifier, uint32_t sendTick);

// Checks what a raw ICMP socket received (IPv4 header first) against the `request` we sent to
// `targetNetworkOrder`. 0 only for the answer to it: an echo reply (type 0, code 0) whose IP source
// is the target and whose identifier and sequence equal the request's (only its first 8 bytes are
// read). Anything else gives why it is not ours: kRawReplyTruncated,
// kRawReplyNotEcho (our own request looped back included), kRawReplyOtherSource or kRawReplyForeign.
// Nothing in the packet is trusted beyond that: the round trip is timed by the sender's own clock.
int CheckRawEchoReply(std::span<const uint8_t> packet, uint32_t targetNetworkOrder,
                      std::span<const uint8_t> request);

// Sends one echo to request.target and waits at most request.timeout ms. Transport: raw socket when
// request.raw is non-zero, else the datagram service with request.dataSize bytes of EchoPayload().
// Sets *request.elapsed (ms, 0 when nothing answered), *request.elapsedMicros (the same in µs),
// *request.ttl (the reply's time to live, -1 when not known) and *request.result (when the pointers
// are set) and returns the result:
//   0                 echo reply received;
//   11002 .. 11050    an ICMP error about the request (datagram service), e.g. 11013 TTL expired;
//   11010             no answer within the time-out (datagram service);
//   10004             no answer within the time-out (raw socket), whatever else arrived meanwhile;
//   10013 etc.        a socket error as its Windows Sockets number (10013: no raw-socket privilege);
//   10065             the request could not be sent whole;
//   -1                the datagram service is not available.
// Reads only request.target/timeout/raw/dataSize/trace/stop; re-entrant (any number at once). Once the
// program is ending (gShutdownEvent), or request.stop (when set) leaves Running, a wait stops within a
// quarter of a second with 10004.
int EchoOnce(ProbeContext& request);

// Fills `request` for an echo to `host`: resets it, stores the time-out, data size, trace sink and
// status window, and resolves the host (at most 255 characters). Returns 1 with request.target set,
// or 0 with the reason in the status window ("Failed to resolve name ...", "valid name, no address
// for ...", "Invalid Address 255.255.255.255"). Shows "looking up ..." while a name is resolved; a stop
// request in `stop` ends that wait, with 0 and no reason shown.
int PrepareEchoRequest(ProbeContext& request, std::string_view host, unsigned timeout, unsigned dataSize,
                       TraceSink* trace, StatusWindow* status, const RunState* stop = nullptr);

}  // namespace tralbex
