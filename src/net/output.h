// Operations on output windows and host texts that every page and the CLI share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/sinks.h"

namespace tralbex {

// The most characters an output window keeps: appending beyond it first drops the oldest text.
inline constexpr std::size_t kOutputCap = 28000;
// AppendEscaped takes at most this many received bytes per call.
inline constexpr std::size_t kEscapedMaxBytes = 512;
// ... and builds its converted text in a buffer of this many characters (terminating zero included).
inline constexpr std::size_t kEscapedBuffer = 2048;

// Appends text at the end of the window. A first line feed not preceded by CR is written as CR LF
// and the rest is handled the same way; once the first line feed is already CR LF the remainder is
// appended as it stands. Each piece that would take the window past kOutputCap first drops
// 2 x (piece length) characters from its start. A null or closed window ignores the call.
void AppendOutput(OutputWindow* window, std::string_view text);

// Appends received bytes (at most kEscapedMaxBytes; length 0 means up to the first zero byte),
// making them visible: LF becomes CR LF, CR is dropped, other bytes below 32 and all bytes of 128
// and above become "<n>" with their unsigned value. The converted text stops short of the buffer
// rather than being cut inside an escape. No cap is applied.
void AppendEscaped(OutputWindow* window, const char* bytes, std::size_t length);

// Converts received bytes exactly as AppendEscaped does and returns the text (for tests and the CLI).
std::string EscapeReceived(const char* bytes, std::size_t length);

// Empties the window.
void ClearOutput(OutputWindow* window);

// Normalises a typed host: leading blanks skipped, at most 255 characters, everything up to the first
// "://" removed, a leading "//" removed, cut at the first "/", at most 128 characters; "0.0.0.0"
// becomes empty (nothing is started for an empty host).
std::string CleanHostName(std::string_view text);

// Server text made safe to show (kEscapeServerText): printable ASCII, valid UTF-8, tab, CR and LF pass;
// every other byte becomes "<n>".
std::string MakePrintable(std::string_view bytes);

}  // namespace tralbex
