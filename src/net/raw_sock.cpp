#include "net/raw_sock.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/errors.h"

namespace tralbex {

bool StackForcesRawSockets(std::string_view description) {
  for (std::string_view name : {"_WinSock_1.1.", "FTP Software", "Trumpet"})
    if (description.find(name) != std::string_view::npos) return true;
  return false;
}

int ConfiguredRawSock(const MachineSettings& machine, const SettingsStore& user, std::string_view stackDescription) {
  // An administrator's machine-wide value is final; otherwise the user's choice (the Preferences) holds.
  int raw = machine.rawSock ? *machine.rawSock : user.ReadIntSetting("Settings", "RawSock", kRawSockDatagram);
  if (StackForcesRawSockets(stackDescription)) raw = 1;
  return raw;
}

IcmpAccess ProbeIcmpAccess() {
  IcmpAccess access;
  access.datagram = Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)).valid();
  access.raw = Socket(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)).valid();
  return access;
}

IcmpTransport ChooseIcmpTransport(int rawSock, RawRequest request, IcmpAccess access) {
  switch (request) {
    case RawRequest::kForceRaw:
      return access.raw || access.datagram ? IcmpTransport::kRaw : IcmpTransport::kNone;
    case RawRequest::kForceDatagram:
      return access.datagram ? IcmpTransport::kDatagram : IcmpTransport::kNone;
    case RawRequest::kSetting:
      break;
  }
  const bool preferRaw = rawSock != kRawSockDatagram;
  if (preferRaw ? access.raw : access.datagram) return preferRaw ? IcmpTransport::kRaw : IcmpTransport::kDatagram;
  if (preferRaw ? access.datagram : access.raw) return preferRaw ? IcmpTransport::kDatagram : IcmpTransport::kRaw;
  return IcmpTransport::kNone;
}

std::string IcmpNoAccessMessage(std::string_view rawHint) {
  std::string text =
      "ICMP echo is not allowed for this user: allow unprivileged echo with "
      "\"sysctl -w net.ipv4.ping_group_range='0 2147483647'\", or allow raw sockets with "
      "\"setcap cap_net_raw+ep ";
  text += ProgramPath("PROGRAM");
  text += "\" or by running as root";
  if (!rawHint.empty()) {
    text += " and ";
    text += rawHint;
  }
  text += ".";
  return text;
}

std::string RawRefusedAdvice(std::string_view alternative) {
  return "Raw ICMP sockets need CAP_NET_RAW (run as root, or \"setcap cap_net_raw+ep " + ProgramPath("PROGRAM") +
         "\"); without it " + std::string(alternative) + ".";
}

std::string ProgramPath(std::string_view fallback) {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string(fallback);
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace tralbex
