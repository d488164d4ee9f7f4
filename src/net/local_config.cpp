#include "net/local_config.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "net/errors.h"
#include "net/resolve.h"

namespace tralbex {

namespace {

struct RouteEntry {
  std::string iface;
  uint32_t gateway = 0;  // network order
};

// The default routes of a /proc/net/route file: destination 00000000 and a gateway.
std::vector<RouteEntry> DefaultRoutes(const std::string& path) {
  std::vector<RouteEntry> out;
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return out;  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, dest, gw;
    if (!(fields >> iface >> dest >> gw)) continue;
    if (dest != "00000000") continue;
    // The file holds the address bytes as a host-order hex number.
    unsigned long g = std::strtoul(gw.c_str(), nullptr, 16);
    if (g == 0) continue;
    out.push_back({iface, static_cast<uint32_t>(g)});
  }
  return out;
}

struct Iface {
  std::string name;
  uint32_t address = 0;
  uint32_t mask = 0;
};

std::vector<Iface> ConfiguredInterfaces() {
  std::vector<Iface> out;
  ifaddrs* ifs = nullptr;
  if (getifaddrs(&ifs) != 0) return out;
  for (ifaddrs* p = ifs; p; p = p->ifa_next) {
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
    if (p->ifa_flags & IFF_LOOPBACK) continue;
    if (!(p->ifa_flags & IFF_UP)) continue;
    Iface i;
    i.name = p->ifa_name;
    i.address = reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
    if (p->ifa_netmask) i.mask = reinterpret_cast<sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr;
    out.push_back(i);
  }
  freeifaddrs(ifs);
  return out;
}

std::vector<std::string> ResolvWords(const std::string& path, const char* key) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string k;
    if (!(fields >> k) || k != key) continue;
    std::string v;
    while (fields >> v) {
      if (v[0] == '#' || v[0] == ';') break;
      out.push_back(v);
    }
  }
  return out;
}

std::mutex gPayloadMutex;
std::string gPayload = "0123456789abcdefghijklmnopqrstuvwxyz!@#$%^&*()_=";

}  // namespace

int LocalConfiguration(uint32_t& address, uint32_t& gateway, uint32_t& mask, const ConfigSources& sources) {
  address = gateway = mask = 0;
  int bits = 0;
  char name[513] = {};
  if (gethostname(name, 512) == 0 && name[0] != '\0') {
    uint32_t a = 0;
    int error = 0;
    if (ResolveName(name, a, error) && a != 0) {
      address = a;
      bits |= kConfigAddress;
    }
  }
  const auto ifaces = ConfiguredInterfaces();
  const auto routes = DefaultRoutes(sources.routeFile);
  // The interface of the known address decides the mask when it is one of ours; else the first one.
  const Iface* home = nullptr;
  for (const auto& i : ifaces)
    if (address != 0 && i.address == address) home = &i;
  if (!home && !routes.empty())
    for (const auto& i : ifaces)
      if (i.name == routes.front().iface) home = &i;
  if (!home && !ifaces.empty()) home = &ifaces.front();
  if (home) {
    if (!(bits & kConfigAddress) && home->address != 0) {
      address = home->address;
      bits |= kConfigAddress;
    }
    if (home->mask != 0) {
      mask = home->mask;
      bits |= kConfigMask;
    }
  }
  if (!routes.empty()) {
    gateway = routes.front().gateway;
    bits |= kConfigGateway;
  }
  return bits;
}

int LocalConfiguration(uint32_t& address, uint32_t& gateway, uint32_t& mask) {
  return LocalConfiguration(address, gateway, mask, ConfigSources{});
}

std::vector<std::string> ConfiguredNameServers(const std::string& resolvConf) {
  std::vector<std::string> out;
  std::size_t total = 0;
  for (auto& s : ResolvWords(resolvConf, "nameserver")) {
    if (total + s.size() + (out.empty() ? 0 : 1) > 255) break;
    total += s.size() + (out.empty() ? 0 : 1);
    out.push_back(s);
  }
  return out;
}

void AddConfiguredNameServers(std::vector<std::string>& list, const std::string& resolvConf) {
  for (auto& s : ConfiguredNameServers(resolvConf)) {
    bool known = false;
    for (auto& have : list) known = known || have == s;
    if (!known) list.push_back(s);
  }
}

std::string ConfiguredDomain(const std::string& resolvConf) {
  auto d = ResolvWords(resolvConf, "domain");
  if (!d.empty()) return d.front();
  auto s = ResolvWords(resolvConf, "search");
  return s.empty() ? std::string() : s.front();
}

int DefaultInterfaceMtu(const std::string& routeFile) {
  std::string iface;
  auto routes = DefaultRoutes(routeFile);
  if (!routes.empty()) iface = routes.front().iface;
  if (iface.empty()) {
    auto ifaces = ConfiguredInterfaces();
    if (ifaces.empty()) return 0;
    iface = ifaces.front().name;
  }
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) return 0;
  ifreq req{};
  std::strncpy(req.ifr_name, iface.c_str(), IFNAMSIZ - 1);
  if (ioctl(s.get(), SIOCGIFMTU, &req) != 0) return 0;
  return req.ifr_mtu;
}

void ComposeEchoPayload() {
  uint32_t a = 0, g = 0, m = 0;
  LocalConfiguration(a, g, m);
  std::string text = "from " + FormatAddress(a) + " gate " + FormatAddress(g) + " mask " + FormatAddress(m);
  std::lock_guard lock(gPayloadMutex);
  gPayload = text.substr(0, 511);
}

std::string EchoPayload() {
  std::lock_guard lock(gPayloadMutex);
  return gPayload;
}

}  // namespace tralbex
