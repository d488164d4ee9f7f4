// What the sockets layer reports at start-up: the program keeps it for the About report and for the
// choice of ICMP transport.
#pragma once

#include <cstdint>
#include <string>

namespace tralbex {

// What the sockets layer reports at start-up (the program asks for version 1.1).
struct SocketsStartupData {
  uint8_t versionMajor = 1, versionMinor = 1;
  uint8_t highMajor = 2, highMinor = 2;
  std::string description;    // names the stack, at most 256 characters
  std::string systemStatus;   // at most 128 characters
  unsigned maxSockets = 0;    // the process's descriptor limit
  unsigned maxUdpDatagram = 65507;
};
SocketsStartupData ReadSocketsStartupData();

}  // namespace tralbex
