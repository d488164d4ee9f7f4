// Texts of the traceroute engines: ICMP status and type names, and the lines the engines print.
#pragma once

#include <cstdint>
#include <string>

namespace tralbex {

// The text of an IP status: 0 and 11001..11018 have their own texts (0 is empty); any other value
// reads "return code N" with N shown as an unsigned number.
std::string IcmpStatusText(int status);

// The short name of an ICMP type 0..16, "Out-of-range" for any other value.
const char* IcmpTypeName(int type);

// The lines, as printf formats. Every line of the echo-service engine ends in CR LF.
inline constexpr const char* kTraceResolveFailed = "Failed to resolve name %s\r\n";
inline constexpr const char* kTraceTracing = "Tracing route to %s\r\n";
inline constexpr const char* kTraceNoMemory = "failed to allocate memory\r\n";
inline constexpr const char* kTraceNoThread = "thread creation failed\r\n";
inline constexpr const char* kTraceNoReplyBuffer = "failed to allocate reply buffer\r\n";
inline constexpr const char* kTraceServiceMissing = "ICMP echo service not available\r\n";
// Times are filled in as text (FormatMicros, TraceDiffText).
inline constexpr const char* kTraceDestBytes = "%d bytes from %s: time=%s ms\r\n";
inline constexpr const char* kTraceDestStatus = "%s from %s: time=%s ms\r\n";
inline constexpr const char* kTraceHeader = "Hop         Avg          Diff           Address\r\n";
inline constexpr const char* kTraceStarLine = "%2u\t*\t*\t%s\r\n";
inline constexpr const char* kTraceHopLine = "%2u\t%-12s\t%-12s\t%s\r\n";
inline constexpr const char* kTraceHopNoteLine = "%2u\t%-12s\t%-12s\t%-15.15s\t%s\r\n";
inline constexpr const char* kTraceReached = "host reached\r\n";
inline constexpr const char* kTraceNotReached = "not reached\r\n";
// The raw engines' lines; they get CR LF appended when printed.
inline constexpr const char* kRawSendSocketFailed = "can't create raw send socket %u";
inline constexpr const char* kRawListenSocketFailed = "can't create raw listen socket %u";
inline constexpr const char* kRawTimedLine = "%2u %s: %s=%s ms";
inline constexpr const char* kRawTypeLine = "%2u %s: (%s)";
inline constexpr const char* kRawStarLine = "%2u      *      * %s";
inline constexpr const char* kRawReached = "host reached";
inline constexpr const char* kRawNotReached = "not reached";

// The change of a hop's time against the hop before it, signed, in the manner of FormatMicros
// ("-0.25", "12").
std::string TraceDiffText(int64_t micros);

// printf into a string (the formats above; never longer than a line).
std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tralbex
