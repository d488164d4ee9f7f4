// Turns DNS replies into the readable lines the Lookup tool shows. Each line goes to the output window
// through AppendOutput and gets CR LF. A name or record that cannot be read ends the printing of that
// message; what was printed stays, and the caller is told why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dns/codec.h"
#include "net/sinks.h"

namespace tralbex {

// dns_print_message prints a reply. Verbose: the HEADER lines, the QUESTIONS line and every record of
// the answer, authority and additional sections with their titles. Otherwise: for a failed reply the
// line "(RCODE) failed to locate NAME", then the answer records only. The records are taken to begin
// after the first question. Returns the empty text when the reply was read to its end, else why it is
// malformed ("reply of 2 bytes is shorter than a header", "ANSWERS record 1: compression loop" ...).
std::string dns_print_message(DnsMessage message, bool verbose, OutputWindow* out);

// dns_print_record prints the record at `position` and returns the position of the next record, or
// nothing when the record (its owner, its fixed fields, its data or a name in its data) cannot be read;
// then `problem`, when given, says why.
std::optional<std::size_t> dns_print_record(DnsMessage message, std::size_t position, bool verbose,
                                            OutputWindow* out, std::string* problem = nullptr);

// dns_hex_line prints up to 16 bytes as one line: "%02X " for each byte, then the bytes as characters
// (0x20..0x7B as themselves, every other byte as "."). Positions past the given bytes are blank.
void dns_hex_line(std::span<const uint8_t> bytes, OutputWindow* out);
// The text of that line, without its line end.
std::string DnsHexText(std::span<const uint8_t> bytes);

// A character-string (length byte, then that many bytes) at `position`, clipped to `limit`; returns the
// position after it (at most `limit`), or nothing when `position` is already at or past `limit`.
std::optional<std::size_t> DnsCharacterString(DnsMessage message, std::size_t position, std::size_t limit,
                                              std::string& text);

}  // namespace tralbex
