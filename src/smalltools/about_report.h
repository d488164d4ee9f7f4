// The client information report of the About page and `tralbex-cli about`: the sockets implementation,
// host name and address, TCP/IP settings, free memory and the free space of each local file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/sockets_startup.h"

namespace tralbex {

// One mounted local file system and its free space.
struct FileSystemSpace {
  std::string mountPoint;
  bool available = false;
  uint64_t freeKb = 0;
};
// The local disk file systems of a mounts file (/proc/self/mounts format), in its order, one per device.
std::vector<FileSystemSpace> LocalFileSystems(const std::string& mountsFile = "/proc/self/mounts");

// Kilobytes of available memory from a meminfo file, 0 when unreadable.
uint64_t AvailableMemoryKb(const std::string& meminfoFile = "/proc/meminfo");

// A whole number with the user's digit grouping and no decimals ("1,234,567").
std::string GroupDigits(uint64_t value);

// What the report shows, gathered once. Empty texts, zero numbers and empty lists are figures that could
// not be read.
struct AboutFacts {
  SocketsStartupData sockets;
  std::string hostName;
  std::string hostAddress;  // the machine's address (never a loopback one), dotted
  std::string domain;
  std::vector<std::string> nameServers;
  std::string gateway, mask;  // dotted
  int mtu = 0;
  uint64_t availableMemoryKb = 0;
  std::vector<FileSystemSpace> fileSystems;
};
AboutFacts GatherAboutFacts();

// The report of `facts`, one "Label:<TAB>value" line each ending in CR LF. A figure that cannot be read only drops
// its line; the one error shown is a file system whose space is "Unavailable".
std::string BuildAboutReport(const AboutFacts& facts);
std::string BuildAboutReport();

}  // namespace tralbex
