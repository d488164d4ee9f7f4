// The service probes: the one place where a short TCP or UDP dialogue with a service is held. The Scan
// tool asks "does this service answer?", the Time tool and the clock-setting mode read the Time protocol
// (RFC 868) through ProbeTcpDialogue, and the HTML fetch shares its connection handling.
//
// Every probe is a blocking call on one ProbeContext that the caller owns and fills beforehand. A probe
// reads context.trace, .RetryFactor, .target (address only: it sets family and port itself), .timeout and
// .stop, and writes *context.elapsed, *context.result (each only when the pointer is set) and
// .TimeValue. Any number of probes may run at once on different contexts; they share nothing but the
// read-only own-address list and the trace sink.
//
// Stopping: context.stop holding anything but Running means "stop". The probes then write no trace lines
// (ProbeUdp still writes its reply and exit lines) and take no further dialogue step. Unlike a plain
// timed wait, every wait inside a probe looks at the stop flag at least every kProbeStopSliceMs and ends
// early with kErrTimedOut once a stop is requested, so that a Stop reaches a scan within one
// time-out.
//
// Every socket a probe opens is closed before the probe returns, on every path.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "net/probe_context.h"

namespace tralbex {

// Result codes written to *context.result besides 0 (success) and the Windows Sockets numbers of a
// failed socket call (kErrTimedOut when a wait timed out or a stop ended it).
inline constexpr int kProbeEmptyDnsReply = 1;   // ProbeUdp on port 53: a datagram of length 0 came back
inline constexpr int kProbeNotExpected = 14;    // ProbeTcpDialogue: a reply did not meet the expectation
inline constexpr int kProbeNoAsync = 16;        // ProbeTcpDialogue: non-blocking mode could not be set
inline constexpr int kProbeNotConnected = -1;   // ProbeTcpDialogue: the connection could not be opened

// Waits that apply whatever smaller time-out the caller gives.
inline constexpr unsigned kUdpMinWaitMs = 4000;
inline constexpr unsigned kDialogueMinConnectMs = 1300;
inline constexpr unsigned kDialogueMinGreetingMs = 1000;
// ProbeTcpDialogue's send waits and its receive waits after a command are the time-out plus this.
inline constexpr unsigned kDialogueSendSlackMs = 100;
// ProbeTcpDialogue reads at most this many bytes per receive.
inline constexpr std::size_t kDialogueReadSize = 1020;
// A capture buffer receives at most this many characters of a reply's first line.
inline constexpr std::size_t kCaptureMax = 250;
// How often a wait inside a probe looks at the stop flag.
inline constexpr unsigned kProbeStopSliceMs = 50;

// The Time protocol (RFC 868) port and the seconds from 1900-01-01 to 1970-01-01 (both UTC).
inline constexpr uint16_t kTimePort = 37;
inline constexpr uint32_t kRfc868Epoch1970 = 2208988800u;

// Decides whether a UDP reply counts. The kernel already passes only datagrams from the target's
// address and port (the probe's socket is connected); this looks at the bytes, e.g. a DNS reply's ID.
using UdpReplyCheck = std::function<bool(std::span<const uint8_t> reply)>;

// ProbeUdp sends the first `length` bytes of `buffer` to `port` on context.target and waits for one
// reply datagram from that address and port for max(context.timeout, kUdpMinWaitMs) ms.
//
// Local port: `port` itself, unless the target is one of this host's own addresses (LocalAddresses) or
// that port is taken, in which case any free one. A datagram that `accept` (when given) refuses is
// traced and dropped, and the wait goes on for the time that is left. An ICMP port unreachable ends the
// wait at once with kErrConnRefused.
//
// On return `buffer` holds the reply (at most buffer.size() bytes, the rest of a longer datagram is
// lost) and `length` its length, 0 on failure. *elapsed = ms from the send to the reply, 0 on failure.
// Returns 0 when a reply came (result 0), 1 when it was empty and port is 53 (result 1), -1 otherwise
// with the socket error or kErrTimedOut in the result.
int ProbeUdp(ProbeContext& context, uint16_t port, std::span<uint8_t> buffer, std::size_t& length,
             const UdpReplyCheck& accept = {});

// ProbeTcpConnect opens a TCP connection to `port` on context.target and closes it again (an ordinary
// close), sending nothing. The connect may take factor × context.timeout ms (factor below 1 counts as 1).
// Returns 0 when the connection was established, -1 otherwise with the error in *result
// (kErrConnRefused: refused; kErrTimedOut: no answer in time). With the stop flag already set it returns
// -1 at once without a socket and without a trace line. It writes neither elapsed nor the result on success.
int ProbeTcpConnect(ProbeContext& context, uint16_t port, int factor);

// The texts of a scripted dialogue; any may be empty.
struct DialogueScript {
  std::string_view expectOnConnect;  // MatchExpectation pattern for the greeting; empty: read nothing
  std::string_view send;             // ExpandSendText escapes; sent after a met greeting
  std::string_view expectAfterSend;  // pattern for the answer to `send`; read until met or closed
  std::string_view disconnect;       // ExpandSendText escapes; sent before leaving
};

// ProbeTcpDialogue connects to `port` on context.target within max(timeoutMs, kDialogueMinConnectMs),
// then:
//  1. greeting: with a non-empty expectOnConnect, receives up to kDialogueReadSize bytes within
//     max(timeoutMs, kDialogueMinGreetingMs) and matches it. On port 37 a reply of 4 bytes or more is a
//     Time protocol count: context.TimeValue = Rfc868ToUnixSeconds(count) and the text becomes the local
//     date line of FormatTimeLine (the bytes stay as they came when the date cannot be formed);
//  2. command: sends `send` within timeoutMs + 100 and, with expectAfterSend, receives until a reply
//     meets it, the peer closes, a receive fails or a stop is requested;
//  3. leaving: sends `disconnect`; on success sleeps 100 ms.
// The connection always ends with an abortive close (a reset instead of a lingering close).
// `capture` (may be null) receives the first line of the last text received (cut at the first CR or LF,
// at most kCaptureMax characters). *elapsed = the connect time, 0 when not connected.
// Returns 0 on success (result 0), -1 otherwise with the result: -1 not connected, 14 expectation not
// met (also when the peer closed without a greeting), 16 no non-blocking mode, or a socket error.
// When no socket could be made the result is left as it was.
int ProbeTcpDialogue(ProbeContext& context, uint16_t port, unsigned timeoutMs, const DialogueScript& script,
                     std::string* capture);

// The Time protocol count (seconds since 1900-01-01 UTC, as sent big-endian) as seconds since
// 1970-01-01 UTC, modulo 2^32: the 1900 era. The Time tool chooses the era nearest the local clock
// with a function of its own.
uint32_t Rfc868ToUnixSeconds(uint32_t secondsSince1900);

// "YYYY/MM/DD hh:mm:ss\r\n" of a moment (seconds since 1970, UTC) in local time; false when the moment
// cannot be turned into a calendar time.
bool FormatTimeLine(int64_t unixSeconds, std::string& line);

// MatchExpectation tells whether `reply` meets the expectation `pattern`:
//   prefix     "=" case-sensitive; "~" or none: case-insensitive; a leading "!" inverts the result,
//              and a negated pattern is never met by an empty reply;
//   search     CR and LF of the reply count as blanks; a match may begin anywhere; an empty reply never
//              matches;
//   elements   a plain character; "." any character; "\d" "\s" "\p" "\w" a digit, white space,
//              punctuation, a letter or digit, and "\D" "\S" "\P" "\W" any character outside it; "\"
//              before any other character that character; "%" and decimal digits the character with
//              that code (modulo 256); "(a|b|...)" alternatives tried in turn at the current position;
//   quantifiers "*" zero or more, "+" one or more, "{n,m}" n to m ("{n}" exactly n, "{n,}" at least n)
//              after an element or a group. A repetition takes all it can and gives nothing back, except
//              ".*": followed by more pattern it searches for the rest anywhere further on; at the end
//              it accepts whatever remains.
// Patterns longer than kMaxPatternLength, nested deeper than kMaxPatternDepth, or needing more than
// kMaxMatchSteps steps on a reply are not met.
inline constexpr std::size_t kMaxPatternLength = 512;
inline constexpr int kMaxPatternDepth = 16;
inline constexpr long kMaxMatchSteps = 1'000'000;
bool MatchExpectation(std::string_view pattern, std::string_view reply);

// ExpandSendText replaces `out` by the bytes of a send text:
//   "\\" a backslash; "\" and another character c: c upper-cased, N gives LF, R CR, T TAB, and any
//   other gives the control character c - 64 ("\C" 0x03, "\[" ESC; modulo 256); a text ending in a
//   single backslash keeps it;
//   "%" and decimal digits the byte of that value (modulo 256); a "%" not followed by a digit is dropped.
// Returns the number of bytes written.
std::size_t ExpandSendText(std::string& out, std::string_view text);
std::string ExpandSendText(std::string_view text);

}  // namespace tralbex
