// The computer's own TCP/IP settings, read from Linux sources: interface addresses and masks
// (getifaddrs), the default route (/proc/net/route), name servers and domain (/etc/resolv.conf).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tralbex {

inline constexpr int kConfigAddress = 1;
inline constexpr int kConfigGateway = 2;
inline constexpr int kConfigMask = 4;

// Fills address, gateway and mask (network order, 0 = unknown) and returns the bits of those found.
// The address comes first from the host name's lookup, then from the first configured interface;
// gateway from the default route; mask from the interface that holds the address, else the first.
int LocalConfiguration(uint32_t& address, uint32_t& gateway, uint32_t& mask);

// The same from explicit sources, so tests can feed their own files. Empty paths use the system's.
// The routing table is read through /proc/thread-self so that a thread which entered another network
// namespace sees that namespace's routes.
struct ConfigSources {
  std::string routeFile = "/proc/thread-self/net/route";
  std::string resolvConf = "/etc/resolv.conf";
};
int LocalConfiguration(uint32_t& address, uint32_t& gateway, uint32_t& mask, const ConfigSources& sources);

// The configured name servers (at most 255 characters of them, blank-separated in the file order).
std::vector<std::string> ConfiguredNameServers(const std::string& resolvConf = "/etc/resolv.conf");
// Adds each configured name server to `list` unless the list already holds exactly that text.
void AddConfiguredNameServers(std::vector<std::string>& list, const std::string& resolvConf = "/etc/resolv.conf");
// The "domain" (else the first "search") entry of resolv.conf, empty when none.
std::string ConfiguredDomain(const std::string& resolvConf = "/etc/resolv.conf");

// MTU of the interface that carries the default route (else the first configured one), 0 when unknown.
int DefaultInterfaceMtu(const std::string& routeFile = "/proc/thread-self/net/route");

// The echo payload: "from A gate G mask M" with the local configuration, composed once at start-up.
void ComposeEchoPayload();
std::string EchoPayload();

}  // namespace tralbex
