// The "RawSock" switch and the choice of ICMP transport, once for the application and tralbex-cli.
//
// Linux offers two ways to send ICMP echoes. An ICMP datagram socket (SOCK_DGRAM, IPPROTO_ICMP) needs no
// privilege, but the kernel opens one only for a process whose group lies in net.ipv4.ping_group_range
// (per network namespace; many distributions leave it "1 0", which admits nobody, root included). A raw
// ICMP socket needs CAP_NET_RAW (root, or `setcap cap_net_raw+ep` on the program). "RawSock" says which
// one the user prefers; what the system allows decides what is used.
#pragma once

#include <string>
#include <string_view>

#include "net/ini_settings.h"
#include "net/settings.h"

namespace tralbex {

// Values of "RawSock": 0 datagram sockets; 1 raw sockets (a trace builds its own IP header); 2 raw ICMP
// sockets (a trace sets the time to live as a socket option).
inline constexpr int kRawSockDatagram = 0;

// True when a sockets-stack description names a stack whose ICMP service cannot be used (raw forced).
bool StackForcesRawSockets(std::string_view description);

// The "RawSock" value in force: the machine-wide file's value when it has one, else the user's
// "Settings"/"RawSock" (the Preferences dialog writes it), else 0. A stack that forces raw sockets makes
// it 1.
int ConfiguredRawSock(const MachineSettings& machine, const SettingsStore& user,
                      std::string_view stackDescription = {});

// What the system allows the calling thread right now (its network namespace, its credentials).
struct IcmpAccess {
  bool datagram = false;  // an ICMP datagram socket opens
  bool raw = false;       // a raw ICMP socket opens (CAP_NET_RAW)
};
IcmpAccess ProbeIcmpAccess();

enum class IcmpTransport { kDatagram, kRaw, kNone };

// How the front end asked: by the setting, or forced by a command-line switch (--raw, --no-raw).
enum class RawRequest { kSetting, kForceRaw, kForceDatagram };

// The transport to use:
// - by the setting: the preferred one (raw when rawSock is non-zero) when the system allows it, else the
//   other one when that is allowed, else none;
// - forced raw: raw, even when refused (each echo then reports the refusal), unless nothing is allowed;
// - forced datagram: datagram sockets when allowed, else none.
IcmpTransport ChooseIcmpTransport(int rawSock, RawRequest request, IcmpAccess access);

// The one message shown when no transport is allowed: what to change (ping_group_range, setcap, root).
// `rawHint` ends it with how this front end selects raw sockets (the CLI's "--raw", the Preferences).
std::string IcmpNoAccessMessage(std::string_view rawHint);

// What to do when a raw socket was refused (10013): "Raw ICMP sockets need CAP_NET_RAW (...); without
// it <alternative>."
std::string RawRefusedAdvice(std::string_view alternative);

// The path of the running program (for the setcap advice), or `fallback` when it cannot be read.
std::string ProgramPath(std::string_view fallback);

}  // namespace tralbex
