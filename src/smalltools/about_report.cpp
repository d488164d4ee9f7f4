#include "smalltools/about_report.h"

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

std::string BuildAboutReport() {
  std::string r;
  const SocketsStartupData s = ReadSocketsStartupData();
  r += Line(text_id::kAboutDescription, s.description.c_str());
  r += Line(text_id::kAboutStatus, s.systemStatus.c_str());
  r += Line(text_id::kAboutWinsockVersion, unsigned(s.versionMajor), unsigned(s.versionMinor), unsigned(s.highMajor),
            unsigned(s.highMinor));
  r += Line(text_id::kAboutMaxSockets, s.maxSockets, s.maxUdpDatagram);

  const std::string host = LocalHostName();
  if (!host.empty()) {
    r += Line(text_id::kAboutHostName, host.c_str());
    uint32_t a = 0;
    int error = 0;
    if (ResolveName(host, a, error)) r += Line(text_id::kAboutLocalAddress, FormatAddress(a).c_str());
  }

  if (std::string domain = ConfiguredDomain(); !domain.empty()) r += Line(text_id::kAboutDomain, domain.c_str());
  auto servers = ConfiguredNameServers();
  if (!servers.empty()) {
    std::string joined;
    for (const auto& ns : servers) joined += (joined.empty() ? "" : " ") + ns;
    r += Line(text_id::kAboutNameServers, joined.c_str());
  }
  uint32_t address = 0, gateway = 0, mask = 0;
  int bits = LocalConfiguration(address, gateway, mask);
  if (bits & kConfigGateway) r += Line(text_id::kAboutGateway, FormatAddress(gateway).c_str());
  if (bits & kConfigMask) r += Line(text_id::kAboutNetmask, FormatAddress(mask).c_str());
  if (int mtu = DefaultInterfaceMtu(); mtu > 0) r += Line(text_id::kAboutMtu, std::to_string(mtu).c_str());

  if (uint64_t kb = AvailableMemoryKb(); kb > 0) r += Line(text_id::kAboutFreeMemory, GroupDigits(kb).c_str());
  for (const auto& fs : LocalFileSystems()) {
    if (fs.available) r += Line(text_id::kAboutDiskFree, fs.mountPoint.c_str(), GroupDigits(fs.freeKb).c_str());
    else r += Line(text_id::kAboutDiskUnavailable, fs.mountPoint.c_str());
  }
  return r;
}

}  // namespace tralbex
