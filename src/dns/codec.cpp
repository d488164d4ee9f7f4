#include "dns/codec.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "net/byte_reader.h"
#include "net/errors.h"
#include "net/socket_wait.h"
#include "net/timing.h"

namespace tralbex {

namespace {

constexpr int kErrMsgSize = 10040;  // WSAEMSGSIZE
constexpr uint8_t kPointerThreshold = 64;

void Put16(std::span<uint8_t> b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// Lays out header and question into `buffer`, which the caller has cleared; 0 when the name does not
// fit in front of the 4 bytes of QTYPE and QCLASS.
std::size_t PutQuery(std::span<uint8_t> buffer, uint16_t id, uint16_t flags, std::string_view name,
                     uint16_t qclass, uint16_t type) {
  if (buffer.size() < kDnsHeaderSize + 1 + 4) return 0;
  Put16(buffer, 0, id);
  Put16(buffer, 2, flags);
  Put16(buffer, 4, 1);  // QDCOUNT
  auto nameRoom = buffer.subspan(kDnsHeaderSize, buffer.size() - kDnsHeaderSize - 4);
  auto encoded = dns_encode_name(nameRoom, name);
  if (!encoded) return 0;
  std::size_t at = kDnsHeaderSize + *encoded;
  Put16(buffer, at, type);
  Put16(buffer, at + 2, qclass);
  return at + 4;
}

// Receives exactly `want` bytes unless the peer closes; each piece waits at most waitMs.
// Returns the bytes received (fewer when the peer closed), or -1 with the last error set.
int RecvExactly(int fd, uint8_t* into, std::size_t want, unsigned waitMs) {
  std::size_t got = 0;
  while (got < want) {
    if (WaitReadable(fd, waitMs) <= 0) return -1;  // 10004 on a time-out
    ssize_t n = ::recv(fd, into + got, want - got, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return FailFromErrno();
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<int>(got);
}

}  // namespace

std::optional<std::size_t> dns_encode_name(std::span<uint8_t> destination, std::string_view text) {
  if (text.size() > kDnsMaxNameText) return std::nullopt;
  // A lone dot is the root, like the empty text; encoding it label by label would give two zero bytes.
  if (text == ".") text = {};
  if (destination.empty()) return std::nullopt;
  std::size_t lengthAt = 0;
  std::size_t at = 1;
  std::size_t count = 0;
  for (char c : text) {
    if (at >= destination.size()) return std::nullopt;
    if (c == '.') {
      destination[lengthAt] = static_cast<uint8_t>(count);
      lengthAt = at++;
      count = 0;
    } else {
      destination[at++] = static_cast<uint8_t>(c);
      ++count;
    }
  }
  destination[lengthAt] = static_cast<uint8_t>(count);
  if (count == 0) return lengthAt + 1;
  if (at >= destination.size()) return std::nullopt;
  destination[at++] = 0;
  return at;
}

std::optional<std::size_t> dns_expand_name(DnsMessage message, std::size_t position, std::string& out) {
  out.clear();
  ByteReader r(message);
  if (!r.Seek(position)) return std::nullopt;
  std::optional<std::size_t> after;  // set at the first pointer: where the stored name ends
  int jumps = 0;
  while (true) {
    const std::size_t labelAt = r.Position();
    uint8_t length = 0;
    if (!r.ReadU8(length)) return std::nullopt;
    if (length == 0) break;
    if (length >= kPointerThreshold) {
      uint8_t low = 0;
      if (!r.ReadU8(low)) return std::nullopt;
      const std::size_t target = ((std::size_t{length} << 8) | low) & 0x3FFF;
      // Only backward pointers: a name can then never lead back into itself.
      if (target >= labelAt || ++jumps > kDnsMaxPointerJumps) return std::nullopt;
      if (!after) after = r.Position();
      if (!r.Seek(target)) return std::nullopt;
      continue;
    }
    if (out.size() + length + 1 > kDnsMaxNameText) return std::nullopt;
    if (!r.ReadString(length, out)) return std::nullopt;
    out.push_back('.');
  }
  return after ? *after : r.Position();
}

std::optional<std::size_t> dns_skip_name(DnsMessage message, std::size_t position) {
  ByteReader r(message);
  if (!r.Seek(position)) return std::nullopt;
  while (true) {
    uint8_t length = 0;
    if (!r.ReadU8(length)) return std::nullopt;
    if (length == 0) return r.Position();
    if (length >= kPointerThreshold) {
      if (!r.Skip(1)) return std::nullopt;
      return r.Position();
    }
    if (!r.Skip(length)) return std::nullopt;
  }
}

std::optional<std::size_t> dns_first_answer(DnsMessage message) {
  ByteReader r(message);
  uint16_t questions = 0;
  if (!r.Skip(4) || !r.ReadU16(questions) || !r.Skip(kDnsHeaderSize - 6)) return std::nullopt;
  for (unsigned i = 0; i < questions; ++i) {
    auto name = dns_skip_name(message, r.Position());
    if (!name || !r.Seek(*name) || !r.Skip(4)) return std::nullopt;  // QTYPE, QCLASS
    if (r.Empty()) return std::nullopt;
  }
  return r.Position();
}

std::size_t dns_build_query(std::span<uint8_t> buffer, std::string_view name, uint16_t type) {
  if (buffer.size() < kDnsUdpQuerySize) return 0;
  auto query = buffer.first(kDnsUdpQuerySize);
  std::fill(query.begin(), query.end(), uint8_t{0});
  const auto id = static_cast<uint16_t>(std::time(nullptr));
  const uint16_t wireType = type == kDnsRequestAll ? kDnsTypeAny : type;
  return PutQuery(query, id, kDnsFlagRd, name, kDnsClassIn, wireType);
}

int res_mkquery(uint16_t flags, std::string_view name, uint16_t qclass, uint16_t type, std::span<uint8_t> buffer) {
  if (buffer.data() == nullptr || buffer.size() < kDnsMinQueryCapacity) return -1;
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  const auto id = static_cast<uint16_t>(TickCount() & 0x3FF);
  std::size_t length = PutQuery(buffer, id, flags, name, qclass, type);
  return length == 0 ? -1 : static_cast<int>(length);
}

bool dns_send_tcp(int fd, DnsMessage message) {
  if (message.size() > kDnsMaxTcpMessage) {
    SetLastNetError(kErrMsgSize);
    return false;
  }
  // Length and message go out together, staged in a buffer sized for this message.
  std::vector<uint8_t> staged(message.size() + 2);
  staged[0] = static_cast<uint8_t>(message.size() >> 8);
  staged[1] = static_cast<uint8_t>(message.size());
  if (!message.empty()) std::memcpy(staged.data() + 2, message.data(), message.size());
  std::size_t sent = 0;
  while (sent < staged.size()) {
    ssize_t n = ::send(fd, staged.data() + sent, staged.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailFromErrno();
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

int dns_recv_tcp(int fd, std::span<uint8_t> buffer, unsigned waitMs) {
  uint8_t prefix[2];
  int n = RecvExactly(fd, prefix, 1, waitMs);
  if (n <= 0) return n;
  n = RecvExactly(fd, prefix + 1, 1, waitMs);
  if (n <= 0) return n;
  const std::size_t announced = DnsGet16(DnsMessage(prefix, 2), 0);
  if (announced >= buffer.size()) {
    SetLastNetError(kErrMsgSize);
    return -1;
  }
  return RecvExactly(fd, buffer.data(), announced, waitMs);
}

std::string DnsQuestionTypeName(uint16_t type) {
  if (type == kDnsTypeAny) return "all";
  if (type < dns_type_names.size()) return dns_type_names[type];
  return std::to_string(type);
}

}  // namespace tralbex
