#include "net/resolve.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "net/errors.h"
#include "net/stoppable.h"

namespace tralbex {

std::string FormatAddress(uint32_t addressNetworkOrder) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = addressNetworkOrder;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

std::string FormatAddress(const sockaddr_in& address) { return FormatAddress(address.sin_addr.s_addr); }

bool ParseDottedAddress(std::string_view text, uint32_t& addressNetworkOrder) {
  if (text.empty() || text.size() > 15) return false;
  std::string s(text);
  in_addr a{};
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  if (a.s_addr == INADDR_NONE) return false;
  addressNetworkOrder = a.s_addr;
  return true;
}

bool ResolveName(std::string_view text, uint32_t& addressNetworkOrder, int& error) {
  std::size_t start = text.find_first_not_of(' ');
  text = start == std::string_view::npos ? std::string_view() : text.substr(start);
  error = 0;
  if (ParseDottedAddress(text, addressNetworkOrder)) return true;
  if (text.empty() || text.size() > 255) {
    error = kErrHostNotFound;
    return false;
  }
  std::string name(text);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0 || list == nullptr) {
    error = (rc == EAI_NODATA
#ifdef EAI_ADDRFAMILY
             || rc == EAI_ADDRFAMILY
#endif
             )
                ? kErrNoAddress
                : kErrHostNotFound;
    if (list) freeaddrinfo(list);
    return false;
  }
  uint32_t first = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(list);
  if (first == 0) {
    error = kErrNoAddress;
    return false;
  }
  // The limited broadcast address is no host: no tool sends to it, whether typed or looked up.
  if (first == INADDR_NONE) {
    error = kIcmpInvalidAddress;
    return false;
  }
  addressNetworkOrder = first;
  return true;
}

std::optional<bool> ResolveNameUnlessStopped(std::string_view text, uint32_t& addressNetworkOrder, int& error,
                                             const RunState* stop, NameResolver resolve) {
  if (!resolve) resolve = ResolveName;
  if (stop == nullptr || ParseDottedAddress(text, addressNetworkOrder)) return resolve(text, addressNetworkOrder, error);
  struct Answer {
    bool ok = false;
    uint32_t address = 0;
    int error = 0;
  };
  std::optional<Answer> answer = AwaitUnlessStopped<Answer>(
      [name = std::string(text), resolve] {
        Answer a;
        a.ok = resolve(name, a.address, a.error);
        return a;
      },
      [stop] { return stop->load() == StopRequested; });
  if (!answer) return std::nullopt;
  addressNetworkOrder = answer->address;
  error = answer->error;
  return answer->ok;
}

int ResolveHost(ProbeContext& context, std::string_view text) {
  context.target.sin_family = AF_INET;
  uint32_t address = 0;
  int error = 0;
  if (!ResolveName(text, address, error)) {
    SetLastNetError(error);
    return 0;
  }
  context.target.sin_addr.s_addr = address;
  return 1;
}

std::string ReverseName(uint32_t addressNetworkOrder) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addressNetworkOrder;
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return {};
  return host;
}

namespace {

struct OwnAddresses {
  std::array<uint32_t, kLocalAddressSlots> list{};
  std::string hostName = "localhost";
};

const OwnAddresses& Own() {
  static const OwnAddresses own = [] {
    OwnAddresses o;
    o.list[0] = htonl(INADDR_LOOPBACK);
    std::size_t n = 1;
    char name[256] = {};
    if (gethostname(name, 250) == 0 && name[0] != '\0') {
      o.hostName = name;
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_flags = AI_CANONNAME;
      addrinfo* res = nullptr;
      if (getaddrinfo(name, nullptr, &hints, &res) == 0 && res) {
        if (res->ai_canonname && std::strlen(res->ai_canonname) > o.hostName.size())
          o.hostName = std::string(res->ai_canonname).substr(0, 255);
        for (addrinfo* p = res; p && n < kLocalAddressSlots - 1; p = p->ai_next) {
          if (p->ai_socktype != 0 && p->ai_socktype != SOCK_STREAM) continue;
          o.list[n++] = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
        }
        freeaddrinfo(res);
      }
    }
    // The interfaces' own addresses count as ours too, so local targets are always recognised.
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) == 0) {
      for (ifaddrs* p = ifs; p && n < kLocalAddressSlots - 1; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        uint32_t a = reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
        bool known = false;
        for (std::size_t i = 0; i < n; ++i) known = known || o.list[i] == a;
        if (!known && a != 0) o.list[n++] = a;
      }
      freeifaddrs(ifs);
    }
    return o;
  }();
  return own;
}

}  // namespace

const std::array<uint32_t, kLocalAddressSlots>& LocalAddresses() { return Own().list; }
std::string LocalHostName() { return Own().hostName; }

bool IsLocalAddress(uint32_t addressNetworkOrder) {
  for (uint32_t a : LocalAddresses()) {
    if (a == 0) break;
    if (a == addressNetworkOrder) return true;
  }
  return false;
}

}  // namespace tralbex
