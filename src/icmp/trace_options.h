// The IP options of a traced probe: a loose source route taken from the host text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tralbex {

// IP option type of a loose source and record route (RFC 791: copied flag, class 0, number 3).
inline constexpr uint8_t kLooseSourceRoute = 0x83;
// The route's pointer starts at the first address slot (RFC 791 counts from the option's type byte, 1-based).
inline constexpr uint8_t kSourceRoutePointer = 4;
// Gateways taken from the host text; with the destination they fill the 39-byte option space.
inline constexpr std::size_t kMaxRouteGateways = 8;
// Option data always passed with a source route: the option, then zero bytes (end of option list).
inline constexpr std::size_t kTraceOptionBytes = 39;

// The part of a host text before its first comma (the whole text when there is none).
std::string_view TraceHostPart(std::string_view hostText);

// The option data for a host text of the form "host,gateway,gateway...": empty when the text has no
// comma; otherwise kTraceOptionBytes bytes holding type, length, pointer, the gateways that are dotted
// IPv4 addresses (at most kMaxRouteGateways; other items are skipped, blanks around items ignored) and
// the destination, padded with zero bytes. The destination is in network byte order.
std::vector<uint8_t> BuildSourceRouteOption(std::string_view hostText, uint32_t destination);

}  // namespace tralbex
