#include "net/local_config.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "net/errors.h"
#include "net/resolve.h"
#include "net/text_file.h"

namespace tralbex {

namespace {

struct RouteEntry {
  std::string iface;
  uint32_t gateway = 0;  // network order
};

// The default routes of a /proc/net/route file: destination 00000000 and a gateway.
std::vector<RouteEntry> DefaultRoutes(const std::string& path) {
  std::vector<RouteEntry> out;
  std::string text;
  if (!ReadTextFile(path, text)) return out;
  const auto lines = TextLines(text);
  for (std::size_t n = 1; n < lines.size(); ++n) {  // line 0 is the header
    const auto words = LineWords(lines[n]);
    if (words.size() < 3 || words[1] != "00000000") continue;
    // The file holds the address bytes as a host-order hex number.
    unsigned long g = std::strtoul(std::string(words[2]).c_str(), nullptr, 16);
    if (g == 0) continue;
    out.push_back({std::string(words[0]), static_cast<uint32_t>(g)});
  }
  return out;
}

struct Iface {
  std::string name;
  uint32_t address = 0;
  uint32_t mask = 0;
};

// Reads an address message's attributes (bytes [at, end)): the local address (else the peer's) and
// the label. False when the message carries no address.
bool AddressAttributes(const uint8_t* bytes, std::size_t at, std::size_t end, Iface& out) {
  uint32_t local = 0, peer = 0;
  while (at + sizeof(rtattr) <= end) {
    rtattr attribute;
    std::memcpy(&attribute, bytes + at, sizeof attribute);
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > end - at) break;
    const uint8_t* data = bytes + at + RTA_LENGTH(0);
    const std::size_t length = attribute.rta_len - RTA_LENGTH(0);
    if ((attribute.rta_type == IFA_LOCAL || attribute.rta_type == IFA_ADDRESS) && length >= 4)
      std::memcpy(attribute.rta_type == IFA_LOCAL ? &local : &peer, data, 4);
    else if (attribute.rta_type == IFA_LABEL && length > 0)
      out.name.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
    at += RTA_ALIGN(attribute.rta_len);
  }
  out.address = local != 0 ? local : peer;
  return out.address != 0;
}

// The IPv4 addresses of the interfaces that are up, loopback left out, in the kernel's order. One
// netlink dump of the IPv4 addresses: getifaddrs would also dump every link with all its counters.
std::vector<Iface> ConfiguredInterfaces() {
  std::vector<Iface> all;
  Socket nl(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!nl) return all;
  struct {
    nlmsghdr header;
    ifaddrmsg message;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.ifa_family = AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return all;
  constexpr std::size_t kDumpBufferWords = 8192;  // 32 KiB: a page of dump messages fits with room
  std::vector<uint32_t> buffer(kDumpBufferWords);
  for (bool done = false; !done;) {
    ssize_t n = ::recv(nl.get(), buffer.data(), buffer.size() * sizeof(uint32_t), 0);
    if (n <= 0) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    const std::size_t size = static_cast<std::size_t>(n);
    for (std::size_t at = 0; !done && at + sizeof(nlmsghdr) <= size;) {
      nlmsghdr header;
      std::memcpy(&header, bytes + at, sizeof header);
      if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - at) break;
      const std::size_t end = at + header.nlmsg_len;
      if (header.nlmsg_seq == request.header.nlmsg_seq) {
        if (header.nlmsg_type == NLMSG_DONE) done = true;
        if (header.nlmsg_type == NLMSG_ERROR) return {};
        if (header.nlmsg_type == RTM_NEWADDR && header.nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg))) {
          ifaddrmsg message;
          std::memcpy(&message, bytes + at + NLMSG_HDRLEN, sizeof message);
          Iface i;
          if (message.ifa_family == AF_INET &&
              AddressAttributes(bytes, at + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof message), end, i)) {
            const unsigned prefix = std::min<unsigned>(message.ifa_prefixlen, 32);
            i.mask = prefix == 0 ? 0 : htonl(~0u << (32 - prefix));
            char name[IF_NAMESIZE] = {};
            if (!i.name.empty() || if_indextoname(message.ifa_index, name)) {
              if (i.name.empty()) i.name = name;
              all.push_back(std::move(i));
            }
          }
        }
      }
      at += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
  // Up and not loopback: the flags belong to the link, asked by the address's label.
  std::vector<Iface> out;
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) return out;
  for (auto& i : all) {
    ifreq req{};
    std::strncpy(req.ifr_name, i.name.c_str(), IFNAMSIZ - 1);
    if (ioctl(s.get(), SIOCGIFFLAGS, &req) != 0) continue;
    if ((req.ifr_flags & IFF_LOOPBACK) || !(req.ifr_flags & IFF_UP)) continue;
    out.push_back(std::move(i));
  }
  return out;
}

std::vector<std::string> ResolvWords(const std::string& path, const char* key) {
  std::vector<std::string> out;
  std::string text;
  if (!ReadTextFile(path, text)) return out;
  for (auto line : TextLines(text)) {
    const auto words = LineWords(line);
    if (words.empty() || words[0] != key) continue;
    for (std::size_t n = 1; n < words.size(); ++n) {
      if (words[n][0] == '#' || words[n][0] == ';') break;
      out.emplace_back(words[n]);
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
  // Loopback addresses say nothing about the machine's network (stock Debian maps the host name to
  // 127.0.1.1), so none of them is taken.
  auto loopback = [](uint32_t a) { return (ntohl(a) >> 24) == 127; };
  std::vector<Iface> ifaces;
  for (auto& i : ConfiguredInterfaces())
    if (i.address != 0 && !loopback(i.address)) ifaces.push_back(i);
  const auto routes = DefaultRoutes(sources.routeFile);
  // The address the host name gives, when an interface holds it: that is the address the machine
  // says is its own, and the mask is that address's.
  const Iface* home = nullptr;
  char name[513] = {};
  if (gethostname(name, 512) == 0 && name[0] != '\0') {
    uint32_t a = 0;
    int error = 0;
    if (ResolveName(name, a, error) && a != 0 && !loopback(a))
      for (const auto& i : ifaces)
        if (!home && i.address == a) home = &i;
  }
  // Otherwise the interface of the default route: its address is the one others see.
  if (!home && !routes.empty())
    for (const auto& i : ifaces)
      if (!home && i.name == routes.front().iface) home = &i;
  if (!home && !ifaces.empty()) home = &ifaces.front();
  if (home) {
    if (!(bits & kConfigAddress)) {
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
