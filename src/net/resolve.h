// Host resolution (IPv4 only) and the computer's own addresses.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/probe_context.h"
#include "net/sinks.h"

namespace tralbex {

// Dotted text of an address in network byte order.
std::string FormatAddress(uint32_t addressNetworkOrder);
std::string FormatAddress(const sockaddr_in& address);

// Parses strict dotted-quad text; false for anything else (including "255.255.255.255", which the
// classic parser cannot tell from its error value).
bool ParseDottedAddress(std::string_view text, uint32_t& addressNetworkOrder);

// Looks a host text up (dotted text is taken as it stands). Returns true with the first address;
// false with error 11001 (not found), 11004 (known name without an address) or 11018 (kIcmpInvalidAddress:
// the text or the name's first address is 255.255.255.255).
bool ResolveName(std::string_view text, uint32_t& addressNetworkOrder, int& error);

// ResolveName that a stop request can end: a name is looked up on a helper thread, and the wait ends as
// soon as `stop` reads StopRequested. Nothing when the stop came first; otherwise ResolveName's answer.
// `resolve` stands in for ResolveName in tests.
using NameResolver = std::function<bool(std::string_view, uint32_t&, int&)>;
std::optional<bool> ResolveNameUnlessStopped(std::string_view text, uint32_t& addressNetworkOrder, int& error,
                                             const RunState* stop, NameResolver resolve = nullptr);

// Sets context.target's family and address from the text; 1 when set, 0 when it could not be resolved.
int ResolveHost(ProbeContext& context, std::string_view text);

// The reverse name of an address, empty when it has none.
std::string ReverseName(uint32_t addressNetworkOrder);

// The own-address list: entry 0 is 127.0.0.1, then at most 254 of the computer's addresses, then a
// zero entry. Filled once, on first use.
inline constexpr std::size_t kLocalAddressSlots = 256;
const std::array<uint32_t, kLocalAddressSlots>& LocalAddresses();
// The host name cached beside the list ("localhost" when the system has none).
std::string LocalHostName();
// True when the address (network order) is one of the own addresses.
bool IsLocalAddress(uint32_t addressNetworkOrder);

}  // namespace tralbex
