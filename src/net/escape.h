// Making received bytes safe to show. A byte that is not shown as it is becomes "<n>" with its
// unsigned decimal value. Which bytes pass differs on purpose between the places that show text, so
// each place names its rule here instead of carrying its own loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tralbex {

struct EscapeRule {
  bool tab = false;  // a tab passes
  bool cr = false;   // a CR passes
  bool lf = false;   // a LF passes
  bool del = false;  // 127 passes (the historic rule of the received-text window)
  // Valid UTF-8 sequences of characters U+00A0 and above pass; C1 controls, overlong forms,
  // surrogates and cut sequences are escaped byte by byte.
  bool utf8 = false;
  bool twoDigits = false;  // "<05>" instead of "<5>" (the wire trace's layout)
};

// One output line built from wire data (DNS names and strings): only printable ASCII passes, so a
// control byte can neither end nor fake a line.
inline constexpr EscapeRule kEscapeOneLine{};
// Text a server sends to be read (finger, whois, directory entries): tab and line ends pass, and so
// does valid UTF-8, so accented names show as themselves.
inline constexpr EscapeRule kEscapeServerText{.tab = true, .cr = true, .lf = true, .utf8 = true};
// Typed text placed in one line or cell that people may write in their own language (a server name
// in a row, a host in a URL): valid UTF-8 passes, no control byte does.
inline constexpr EscapeRule kEscapeOneLineUtf8{.utf8 = true};
// The wire trace: line ends pass, everything else outside printable ASCII shows as a two-digit number.
inline constexpr EscapeRule kEscapeTraceData{.cr = true, .lf = true, .twoDigits = true};

// Appends "<n>" (or "<0n>" with twoDigits) for one byte.
void AppendByteEscape(std::string& out, uint8_t byte, bool twoDigits = false);

// The length (2 to 4) of the valid UTF-8 sequence of a character U+00A0 or above at the start of
// `bytes`, or 0 when there is none.
std::size_t Utf8PrintableLength(std::string_view bytes);

// Appends `bytes` to `out` under `rule`.
void AppendEscapedText(std::string& out, std::string_view bytes, const EscapeRule& rule);
std::string EscapeText(std::string_view bytes, const EscapeRule& rule);

// Typed or received text placed inside one output line (a host argument, a server name): a CR or LF
// in it must not start a line of its own.
inline std::string OneLine(std::string_view text) { return EscapeText(text, kEscapeOneLine); }

}  // namespace tralbex
