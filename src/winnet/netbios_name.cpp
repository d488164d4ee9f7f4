#include "winnet/netbios_name.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>

#include "net/errors.h"

namespace tralbex::winnet {

namespace {

constexpr uint16_t kNameServicePort = 137;
constexpr uint16_t kTypeNb = 0x0020;
constexpr uint16_t kClassIn = 0x0001;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kEncodedNameSize = 34;  // length byte 32, 32 half-byte letters, root label
constexpr int kSliceMs = 200;

uint16_t Read16(std::span<const uint8_t> d, std::size_t at) { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }

// Skips a name in the answer: labels or a compression pointer. The position after it, or 0.
std::size_t SkipName(std::span<const uint8_t> d, std::size_t at) {
  for (int labels = 0; labels < 128; ++labels) {
    if (at >= d.size()) return 0;
    uint8_t length = d[at];
    if (length == 0) return at + 1;
    if ((length & 0xC0) == 0xC0) return at + 2 <= d.size() ? at + 2 : 0;
    if (length & 0xC0) return 0;
    at += 1 + length;
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> BuildNameQuery(std::string_view name, uint16_t id) {
  if (name.empty() || name.size() > 15) return {};
  std::vector<uint8_t> q = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x01, 0x10, 0, 1, 0, 0, 0, 0, 0, 0};
  q.push_back(32);
  // First-level encoding: 15 name bytes upper-cased and padded with blanks, then the service suffix,
  // each byte as two letters 'A' + half-byte.
  for (std::size_t i = 0; i < 16; ++i) {
    uint8_t c = i < name.size() ? static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[i])))
                                : (i == 15 ? 0x20 : ' ');
    q.push_back(static_cast<uint8_t>('A' + (c >> 4)));
    q.push_back(static_cast<uint8_t>('A' + (c & 0x0F)));
  }
  q.push_back(0);
  q.insert(q.end(), {kTypeNb >> 8, kTypeNb & 0xFF, kClassIn >> 8, kClassIn & 0xFF});
  return q;
}

std::optional<uint32_t> ParseNameAnswer(std::span<const uint8_t> d, uint16_t id) {
  if (d.size() < kHeaderSize || Read16(d, 0) != id) return std::nullopt;
  uint16_t flags = Read16(d, 2);
  if (!(flags & 0x8000) || (flags & 0x000F) != 0) return std::nullopt;  // not a response, or an error
  if (Read16(d, 6) == 0) return std::nullopt;                           // no answer records
  std::size_t at = kHeaderSize;
  for (uint16_t questions = Read16(d, 4); questions > 0; --questions) {
    at = SkipName(d, at);
    if (at == 0 || at + 4 > d.size()) return std::nullopt;
    at += 4;
  }
  at = SkipName(d, at);
  if (at == 0 || at + 10 > d.size()) return std::nullopt;
  uint16_t type = Read16(d, at), cls = Read16(d, at + 2), rdlength = Read16(d, at + 8);
  at += 10;
  if (type != kTypeNb || cls != kClassIn || rdlength < 6 || at + rdlength > d.size()) return std::nullopt;
  // Each address entry is two flag bytes and four address bytes; the first one answers.
  uint32_t address;
  std::memcpy(&address, d.data() + at + 2, 4);
  if (address == 0) return std::nullopt;
  return address;
}

std::string ResolveNetbiosName(std::string_view name, int timeoutMs, const RunState* state) {
  uint16_t id = 0;
  if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = static_cast<uint16_t>(::time(nullptr));
  std::vector<uint8_t> query = BuildNameQuery(name, id);
  if (query.empty()) return {};
  Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return {};
  int on = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  bool sent = false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_netmask || !(a->ifa_flags & IFF_BROADCAST) ||
        !(a->ifa_flags & IFF_UP))
      continue;
    // The link's broadcast address from the address and its mask: an address added without "brd"
    // reports no broadcast address of its own.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kNameServicePort);
    to.sin_addr.s_addr = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr |
                         ~reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
    if (::sendto(socket.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
      sent = true;
  }
  ::freeifaddrs(list);
  if (!sent) return {};

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t buffer[1500];
  for (;;) {
    if (state && state->load() == StopRequested) return {};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return {};
    pollfd p{socket.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs))) <= 0) continue;
    ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (n <= 0) continue;
    if (auto address = ParseNameAnswer(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)), id)) {
      in_addr in{*address};
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &in, text, sizeof text);
      return text;
    }
  }
}

}  // namespace tralbex::winnet
