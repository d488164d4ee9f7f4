// The whois servers the tools offer. Their host names are per-user settings with built-in defaults,
// so a user can point the tools at other servers by editing the settings file.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "net/settings.h"

namespace tralbex {

// The Whois page's server list, in the order it adds them: a domain-name registry (also the initial
// server), a military network information centre, the American, European and Asia-Pacific IP address
// registries, and a second military server. Kept in section "Whois" as "BuiltIn0".."BuiltIn5".
inline constexpr std::size_t kBuiltInWhoisCount = 6;
inline constexpr std::array<std::string_view, kBuiltInWhoisCount> kBuiltInWhoisDefaults = {
    "whois.internic.net", "whois.nic.mil", "whois.arin.net", "whois.ripe.net", "whois.apnic.net", "nic.ddn.mil"};
inline constexpr std::string_view kWhoisSection = "Whois";
inline constexpr std::string_view kBuiltInWhoisPrefix = "BuiltIn";

// The built-in servers as configured (a missing or empty value gives the default). `settings` may be
// null (defaults only).
std::vector<std::string> BuiltInWhoisServers(const SettingsStore* settings);

// The Info tool asks the IP address registry first and the domain-name registry for names; section
// "Info", values "WhoisServer" and "DomainWhoisServer".
inline constexpr std::string_view kInfoSection = "Info";
inline constexpr std::string_view kInfoWhoisDefault = "whois.arin.net";
inline constexpr std::string_view kInfoDomainWhoisDefault = "whois.internic.net";
std::string InfoWhoisServer(const SettingsStore* settings);
std::string InfoDomainWhoisServer(const SettingsStore* settings);

}  // namespace tralbex
