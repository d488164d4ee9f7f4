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
constexpr uint16_t kTypeNbStat = 0x0021;
constexpr int kSliceMs = 200;
constexpr std::size_t kStatusEntrySize = 18;  // 15 name bytes, the suffix, two flag bytes

// Appends the question for a raw 16-byte name in first-level encoding: each byte as two letters
// 'A' + half-byte, after the length byte 32 and before the root label.
void AppendQuestion(std::vector<uint8_t>& q, const uint8_t (&raw)[16], uint16_t type) {
  q.push_back(32);
  for (uint8_t c : raw) {
    q.push_back(static_cast<uint8_t>('A' + (c >> 4)));
    q.push_back(static_cast<uint8_t>('A' + (c & 0x0F)));
  }
  q.push_back(0);
  q.insert(q.end(), {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), kClassIn >> 8, kClassIn & 0xFF});
}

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

std::vector<uint8_t> BuildNameQuery(std::string_view name, uint16_t id, uint8_t suffix) {
  if (name.empty() || name.size() > 15) return {};
  std::vector<uint8_t> q = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x01, 0x10, 0, 1, 0, 0, 0, 0, 0, 0};
  // 15 name bytes upper-cased and padded with blanks, then the service suffix.
  uint8_t raw[16];
  for (std::size_t i = 0; i < 15; ++i)
    raw[i] = i < name.size() ? static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[i]))) : ' ';
  raw[15] = suffix;
  AppendQuestion(q, raw, kTypeNb);
  return q;
}

std::vector<uint8_t> BuildStatusQuery(uint16_t id) {
  // Sent to one host, so neither recursion nor broadcast; the name is "*" padded with zero bytes.
  std::vector<uint8_t> q = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  uint8_t raw[16] = {'*'};
  AppendQuestion(q, raw, kTypeNbStat);
  return q;
}

namespace {

// The rdata of the first answer record of type `type` in a positive answer to query `id`.
std::optional<std::span<const uint8_t>> AnswerData(std::span<const uint8_t> d, uint16_t id, uint16_t wantType) {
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
  if (type != wantType || cls != kClassIn || at + rdlength > d.size()) return std::nullopt;
  return d.subspan(at, rdlength);
}

}  // namespace

std::optional<uint32_t> ParseNameAnswer(std::span<const uint8_t> d, uint16_t id) {
  auto rdata = AnswerData(d, id, kTypeNb);
  if (!rdata || rdata->size() < 6) return std::nullopt;
  // Each address entry is two flag bytes and four address bytes; the first one answers.
  uint32_t address;
  std::memcpy(&address, rdata->data() + 2, 4);
  if (address == 0) return std::nullopt;
  return address;
}

std::optional<std::vector<NetbiosName>> ParseStatusAnswer(std::span<const uint8_t> d, uint16_t id) {
  auto rdata = AnswerData(d, id, kTypeNbStat);
  if (!rdata || rdata->empty()) return std::nullopt;
  std::size_t count = (*rdata)[0];
  if (rdata->size() < 1 + count * kStatusEntrySize) return std::nullopt;
  std::vector<NetbiosName> names;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* e = rdata->data() + 1 + i * kStatusEntrySize;
    NetbiosName n;
    n.name.assign(reinterpret_cast<const char*>(e), 15);
    while (!n.name.empty() && (n.name.back() == ' ' || n.name.back() == '\0')) n.name.pop_back();
    n.suffix = e[15];
    n.group = (e[16] & 0x80) != 0;
    names.push_back(std::move(n));
  }
  return names;
}

namespace {

// Waits up to `timeoutMs` (in slices, ending early on a stop request) for a datagram that `take`
// accepts.
template <typename Take>
bool AwaitAnswer(int fd, int timeoutMs, const RunState* state, Take take) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t buffer[1500];
  for (;;) {
    if (state && state->load() == StopRequested) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs))) <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) continue;
    if (take(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)))) return true;
  }
}

uint16_t NewId() {
  uint16_t id = 0;
  if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = static_cast<uint16_t>(::time(nullptr));
  return id;
}

std::string Dotted(uint32_t address) {
  in_addr in{address};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

}  // namespace

std::string ResolveNetbiosName(std::string_view name, int timeoutMs, const RunState* state, uint8_t suffix) {
  uint16_t id = NewId();
  std::vector<uint8_t> query = BuildNameQuery(name, id, suffix);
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

  std::string found;
  AwaitAnswer(socket.get(), timeoutMs, state, [&](std::span<const uint8_t> datagram) {
    auto address = ParseNameAnswer(datagram, id);
    if (address) found = Dotted(*address);
    return address.has_value();
  });
  return found;
}

std::vector<NetbiosName> QueryNodeStatus(const std::string& address, int timeoutMs, const RunState* state) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kNameServicePort);
  if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return {};
  uint16_t id = NewId();
  std::vector<uint8_t> query = BuildStatusQuery(id);
  Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return {};
  if (::sendto(socket.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) <= 0) return {};
  std::vector<NetbiosName> names;
  AwaitAnswer(socket.get(), timeoutMs, state, [&](std::span<const uint8_t> datagram) {
    auto parsed = ParseStatusAnswer(datagram, id);
    if (parsed) names = std::move(*parsed);
    return parsed.has_value();
  });
  return names;
}

std::vector<std::string> FindBrowsedWorkgroups(int timeoutMs, const RunState* state) {
  auto start = std::chrono::steady_clock::now();
  std::string master = ResolveNetbiosName(kBrowserGroupName, timeoutMs, state, kBrowserGroupSuffix);
  if (master.empty()) return {};
  int left = timeoutMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start).count());
  std::vector<std::string> workgroups;
  if (left <= 0) return workgroups;
  // A master browser holds the workgroup's name with the master browser suffix, as a unique name.
  for (const NetbiosName& n : QueryNodeStatus(master, left, state))
    if (n.suffix == kMasterBrowserSuffix && !n.group && !n.name.empty()) workgroups.push_back(n.name);
  return workgroups;
}

}  // namespace tralbex::winnet
