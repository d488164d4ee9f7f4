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

inline constexpr uint8_t kFileServerSuffix = 0x20;
inline constexpr uint8_t kMasterBrowserSuffix = 0x1D;  // a workgroup's local master browser
// The group name every local master browser of a link registers, with its suffix 0x01.
inline constexpr std::string_view kBrowserGroupName = "\x01\x02__MSBROWSE__\x02";
inline constexpr uint8_t kBrowserGroupSuffix = 0x01;

// A broadcast name query for `name` with the service `suffix` (the file server by default) and
// transaction `id`. Empty when the name cannot be a NetBIOS name (empty, over 15 bytes).
std::vector<uint8_t> BuildNameQuery(std::string_view name, uint16_t id, uint8_t suffix = kFileServerSuffix);

// The first IPv4 address (network byte order) of a positive answer to query `id`; nothing for
// any other datagram (another id, a request, an error code, a truncated or malformed answer).
std::optional<uint32_t> ParseNameAnswer(std::span<const uint8_t> datagram, uint16_t id);

// Broadcasts the query on every IPv4 interface that can broadcast and waits up to `timeoutMs` (in
// slices, ending early on a stop request) for an answer. The address in dotted form, or empty.
std::string ResolveNetbiosName(std::string_view name, int timeoutMs, const RunState* state,
                               uint8_t suffix = kFileServerSuffix);

// A node status request ("which names do you hold?") with transaction `id`, sent straight to a host.
std::vector<uint8_t> BuildStatusQuery(uint16_t id);

struct NetbiosName {
  std::string name;  // without the blanks that pad it to 15 bytes
  uint8_t suffix = 0;
  bool group = false;
};

// The names of a positive answer to status request `id`; nothing for any other datagram.
std::optional<std::vector<NetbiosName>> ParseStatusAnswer(std::span<const uint8_t> datagram, uint16_t id);

// The names a host (dotted IPv4 address) holds, asked for directly; empty when it does not answer
// within `timeoutMs`.
std::vector<NetbiosName> QueryNodeStatus(const std::string& address, int timeoutMs, const RunState* state);

// The workgroups whose local master browser answers on the link: the first master browser to answer
// the browser group name is asked for the names it is master for. Empty when none answers within
// `timeoutMs` in all.
std::vector<std::string> FindBrowsedWorkgroups(int timeoutMs, const RunState* state);

}  // namespace tralbex::winnet
