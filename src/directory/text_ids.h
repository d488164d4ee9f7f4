// Numbers of the texts that the Finger/Whois session and the Info worker both print.
#pragma once

namespace tralbex::directory_text {

inline constexpr unsigned kNameFailed = 5100;     // "Failed to resolve name %1"
inline constexpr unsigned kAddressFailed = 5101;  // "Failed to resolve address %1"
inline constexpr unsigned kNoSocket = 5103;
inline constexpr unsigned kNoConnect = 5104;
inline constexpr unsigned kNoSend = 5105;

}  // namespace tralbex::directory_text
