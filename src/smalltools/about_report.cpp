#include "smalltools/about_report.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "net/local_config.h"
#include "net/resolve.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {

// The report's texts are printf templates held in the string table.
template <typename... Args>
std::string Line(unsigned id, Args... args) {
  std::string tmpl = LoadText(id);
  int need = std::snprintf(nullptr, 0, tmpl.c_str(), args...);
  if (need < 0) return {};
  std::string out(static_cast<std::size_t>(need) + 1, '\0');
  std::snprintf(out.data(), out.size(), tmpl.c_str(), args...);
  out.resize(static_cast<std::size_t>(need));
  return out;
}

// File system types that live on local disks. The root file system is shown whatever its type.
// A constant table, so that no start of any tool pays for building it.
constexpr std::array<std::string_view, 15> kLocalTypes = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "exfat", "ntfs", "ntfs3", "f2fs", "jfs", "reiserfs", "zfs",
    "hfsplus", "nilfs2"};

bool IsLocalType(std::string_view type) {
  return std::find(kLocalTypes.begin(), kLocalTypes.end(), type) != kLocalTypes.end();
}

// /proc/self/mounts writes blanks and the like as \ooo (three octal digits).
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

std::vector<FileSystemSpace> LocalFileSystems(const std::string& mountsFile) {
  std::vector<FileSystemSpace> out;
  std::ifstream in(mountsFile);
  std::string line;
  std::set<std::string> devices;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string device, mount, type;
    if (!(f >> device >> mount >> type)) continue;
    mount = Unescape(mount);
    if (mount != "/" && (!IsLocalType(type) || device.rfind("/dev/", 0) != 0)) continue;
    if (!devices.insert(device).second) continue;
    FileSystemSpace fs;
    fs.mountPoint = mount;
    struct statvfs st{};
    if (statvfs(mount.c_str(), &st) == 0) {
      fs.available = true;
      // 64-bit arithmetic: true figures far above 4 GB.
      fs.freeKb = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize) / 1024u;
    }
    out.push_back(fs);
  }
  return out;
}

uint64_t AvailableMemoryKb(const std::string& meminfoFile) {
  std::ifstream in(meminfoFile);
  std::string key;
  uint64_t value = 0, memFree = 0;
  std::string unit;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return value;
    if (key == "MemFree:") memFree = value;
  }
  return memFree;
}

std::string GroupDigits(uint64_t value) {
  std::string sep = ",";
  if (const lconv* lc = std::localeconv(); lc && lc->thousands_sep && lc->thousands_sep[0]) sep = lc->thousands_sep;
  std::string digits = std::to_string(value);
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    out += digits[static_cast<std::size_t>(i)];
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += sep;
  }
  return out;
}

AboutFacts GatherAboutFacts() {
  AboutFacts f;
  f.sockets = ReadSocketsStartupData();
  f.hostName = LocalHostName();
  f.domain = ConfiguredDomain();
  f.nameServers = ConfiguredNameServers();
  // The machine's address as LocalConfiguration finds it (the host name's when an interface holds it,
  // else the default route's), never the loopback address stock Debian maps the host name to.
  uint32_t address = 0, gateway = 0, mask = 0;
  const int bits = LocalConfiguration(address, gateway, mask);
  if (bits & kConfigAddress) {
    f.hostAddress = FormatAddress(address);
  } else if (!f.hostName.empty()) {
    uint32_t a = 0;
    int error = 0;
    if (ResolveName(f.hostName, a, error) && (ntohl(a) >> 24) != 127) f.hostAddress = FormatAddress(a);
  }
  if (bits & kConfigGateway) f.gateway = FormatAddress(gateway);
  if (bits & kConfigMask) f.mask = FormatAddress(mask);
  f.mtu = std::max(DefaultInterfaceMtu(), 0);
  f.availableMemoryKb = AvailableMemoryKb();
  f.fileSystems = LocalFileSystems();
  return f;
}

std::string BuildAboutReport() { return BuildAboutReport(GatherAboutFacts()); }

std::string BuildAboutReport(const AboutFacts& f) {
  std::string r;
  const SocketsStartupData& s = f.sockets;
  r += Line(text_id::kAboutDescription, s.description.c_str());
  r += Line(text_id::kAboutStatus, s.systemStatus.c_str());
  r += Line(text_id::kAboutWinsockVersion, unsigned(s.versionMajor), unsigned(s.versionMinor), unsigned(s.highMajor),
            unsigned(s.highMinor));
  r += Line(text_id::kAboutMaxSockets, s.maxSockets, s.maxUdpDatagram);

  if (!f.hostName.empty()) {
    r += Line(text_id::kAboutHostName, f.hostName.c_str());
    if (!f.hostAddress.empty()) r += Line(text_id::kAboutLocalAddress, f.hostAddress.c_str());
  }

  if (!f.domain.empty()) r += Line(text_id::kAboutDomain, f.domain.c_str());
  if (!f.nameServers.empty()) {
    std::string joined;
    for (const auto& ns : f.nameServers) joined += (joined.empty() ? "" : " ") + ns;
    r += Line(text_id::kAboutNameServers, joined.c_str());
  }
  if (!f.gateway.empty()) r += Line(text_id::kAboutGateway, f.gateway.c_str());
  if (!f.mask.empty()) r += Line(text_id::kAboutNetmask, f.mask.c_str());
  if (f.mtu > 0) r += Line(text_id::kAboutMtu, std::to_string(f.mtu).c_str());

  if (f.availableMemoryKb > 0) r += Line(text_id::kAboutFreeMemory, GroupDigits(f.availableMemoryKb).c_str());
  for (const auto& fs : f.fileSystems) {
    if (fs.available) r += Line(text_id::kAboutDiskFree, fs.mountPoint.c_str(), GroupDigits(fs.freeKb).c_str());
    else r += Line(text_id::kAboutDiskUnavailable, fs.mountPoint.c_str());
  }
  return r;
}

}  // namespace tralbex
