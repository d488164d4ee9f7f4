// NetBIOS name queries (the name service of RFC 1001/1002): the address of a server that the
// network neighbourhood lists by its NetBIOS name and that DNS may not know.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/sinks.h"

namespace tralbex::winnet {

// A broadcast name query for `name` (the file server service, suffix 0x20) with transaction `id`.
// Empty when the name cannot be a NetBIOS name (empty, over 15 bytes).
std::vector<uint8_t> BuildNameQuery(std::string_view name, uint16_t id);

// The first IPv4 address (network byte order) of a positive answer to query `id`; nothing for
// any other datagram (another id, a request, an error code, a truncated or malformed answer).
std::optional<uint32_t> ParseNameAnswer(std::span<const uint8_t> datagram, uint16_t id);

// Broadcasts the query on every IPv4 interface that can broadcast and waits up to `timeoutMs` (in
// slices, ending early on a stop request) for an answer. The address in dotted form, or empty.
std::string ResolveNetbiosName(std::string_view name, int timeoutMs, const RunState* state);

}  // namespace tralbex::winnet
