#include "dns/codec.h"

#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "net/byte_reader.h"
#include "net/errors.h"
#include "net/socket_wait.h"

namespace tralbex {

namespace {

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

// Receives exactly `want` bytes unless the peer closes; each piece waits at most waitMs, in slices of a
// second when a stop can end it, and never past the deadline.
// Returns the bytes received (fewer when the peer closed), or -1 with the last error set.
int RecvExactly(int fd, uint8_t* into, std::size_t want, unsigned waitMs, const RunState* stop,
                std::optional<std::chrono::steady_clock::time_point> deadline) {
  using clock = std::chrono::steady_clock;
  constexpr unsigned kSliceMs = 1000;
  std::size_t got = 0;
  while (got < want) {
    unsigned waited = 0;
    while (true) {
      unsigned slice = waitMs - waited;
      if (stop != nullptr) slice = std::min(slice, kSliceMs);
      if (deadline) {
        const auto now = clock::now();
        if (now >= *deadline) {
          SetLastNetError(kErrTimedOut);
          return -1;
        }
        // Rounded up, so the wait never ends just short of the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
        slice = std::min(slice, static_cast<unsigned>(std::min<long long>(left, waitMs)));
      }
      const int ready = WaitReadable(fd, slice);
      if (ready < 0) return -1;
      if (ready > 0) break;
      waited += slice;
      if (waited >= waitMs || (stop != nullptr && stop->load() != Running)) return -1;  // 10004
    }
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

std::optional<std::size_t> dns_expand_name(DnsMessage message, std::size_t position, std::string& out,
                                           std::string* why) {
  out.clear();
  auto fail = [why](const char* reason) -> std::optional<std::size_t> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  constexpr const char* kPastEnd = "name runs past the end";
  ByteReader r(message);
  if (!r.Seek(position)) return fail(kPastEnd);
  std::optional<std::size_t> after;  // set at the first pointer: where the stored name ends
  int jumps = 0;
  while (true) {
    const std::size_t labelAt = r.Position();
    uint8_t length = 0;
    if (!r.ReadU8(length)) return fail(kPastEnd);
    if (length == 0) break;
    if (length >= kPointerThreshold) {
      uint8_t low = 0;
      if (!r.ReadU8(low)) return fail(kPastEnd);
      const std::size_t target = ((std::size_t{length} << 8) | low) & 0x3FFF;
      if (target >= message.size()) return fail("pointer past the end");
      // Only backward pointers: a name can then never lead back into itself.
      if (target >= labelAt || ++jumps > kDnsMaxPointerJumps) return fail("compression loop");
      if (!after) after = r.Position();
      if (!r.Seek(target)) return fail(kPastEnd);
      continue;
    }
    if (out.size() + length + 1 > kDnsMaxNameText) return fail("name over 255 bytes");
    if (!r.ReadString(length, out)) return fail(kPastEnd);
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

std::size_t dns_build_query(std::span<uint8_t> buffer, std::string_view name, uint16_t type, bool edns) {
  if (buffer.size() < kDnsUdpQuerySize) return 0;
  auto query = buffer.first(kDnsUdpQuerySize);
  std::fill(query.begin(), query.end(), uint8_t{0});
  const uint16_t id = DnsRandomId();
  const uint16_t wireType = type == kDnsRequestAll ? kDnsTypeAny : type;
  // Room for the OPT record is kept back, so a name that fits without it cannot crowd it out.
  const std::size_t room = edns ? kDnsUdpQuerySize - kDnsOptRecordSize : kDnsUdpQuerySize;
  std::size_t length = PutQuery(query.first(room), id, kDnsFlagRd, name, kDnsClassIn, wireType);
  if (length == 0 || !edns) return length;
  // OPT (RFC 6891): root owner, TYPE 41, CLASS = UDP payload size, TTL = extended RCODE 0, version 0,
  // no flags; no options.
  Put16(query, 10, 1);  // ARCOUNT
  query[length] = 0;
  Put16(query, length + 1, kDnsTypeOpt);
  Put16(query, length + 3, kDnsEdnsUdpSize);
  // TTL and RDLENGTH stay zero from the clearing above.
  return length + kDnsOptRecordSize;
}

int res_mkquery(uint16_t flags, std::string_view name, uint16_t qclass, uint16_t type, std::span<uint8_t> buffer) {
  if (buffer.data() == nullptr || buffer.size() < kDnsMinQueryCapacity) return -1;
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  const uint16_t id = DnsRandomId();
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

int dns_recv_tcp(int fd, std::span<uint8_t> buffer, unsigned waitMs, const RunState* stop,
                 std::optional<std::chrono::steady_clock::time_point> deadline) {
  uint8_t prefix[2];
  int n = RecvExactly(fd, prefix, 1, waitMs, stop, deadline);
  if (n <= 0) return n;
  n = RecvExactly(fd, prefix + 1, 1, waitMs, stop, deadline);
  if (n <= 0) return n;
  const std::size_t announced = DnsGet16(DnsMessage(prefix, 2), 0);
  if (announced >= buffer.size()) {
    SetLastNetError(kErrMsgSize);
    return -1;
  }
  return RecvExactly(fd, buffer.data(), announced, waitMs, stop, deadline);
}

uint16_t DnsRandomId() {
  uint16_t id = 0;
  // getrandom blocks only before the kernel's pool is first seeded, long before a user runs a lookup.
  if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
    // No random source at all: still better than a predictable clock value.
    static std::random_device device;
    id = static_cast<uint16_t>(device());
  }
  return id;
}

namespace {

struct LaterType {
  uint16_t type;
  const char* name;
};
constexpr std::array<LaterType, 20> kLaterTypes = {{{kDnsTypeSrv, "SRV"},
                                                    {kDnsTypeNaptr, "NAPTR"},
                                                    {kDnsTypeDname, "DNAME"},
                                                    {kDnsTypeOpt, "OPT"},
                                                    {kDnsTypeDs, "DS"},
                                                    {kDnsTypeSshfp, "SSHFP"},
                                                    {kDnsTypeRrsig, "RRSIG"},
                                                    {kDnsTypeNsec, "NSEC"},
                                                    {kDnsTypeDnskey, "DNSKEY"},
                                                    {kDnsTypeNsec3, "NSEC3"},
                                                    {kDnsTypeNsec3Param, "NSEC3PARAM"},
                                                    {kDnsTypeTlsa, "TLSA"},
                                                    {kDnsTypeCds, "CDS"},
                                                    {kDnsTypeCdnskey, "CDNSKEY"},
                                                    {kDnsTypeSvcb, "SVCB"},
                                                    {kDnsTypeHttps, "HTTPS"},
                                                    {251, "IXFR"},
                                                    {kDnsTypeAxfr, "AXFR"},
                                                    {kDnsTypeAny, "ANY"},
                                                    {kDnsTypeCaa, "CAA"}}};

}  // namespace

std::string DnsRecordTypeName(uint16_t type) {
  if (type == kDnsTypeNull) return "NULL";
  if (type >= 1 && type <= kDnsTypeLoc) return dns_type_names[type];
  for (const auto& later : kLaterTypes)
    if (later.type == type) return later.name;
  return "TYPE" + std::to_string(type);
}

std::optional<uint16_t> DnsRecordTypeFromName(std::string_view name) {
  auto sameNoCase = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
  };
  auto same = [&](std::string_view known) { return sameNoCase(known, name); };
  for (uint16_t t = 1; t <= kDnsTypeLoc; ++t)
    if (same(DnsRecordTypeName(t))) return t;
  for (const auto& later : kLaterTypes)
    if (same(later.name)) return later.type;
  // "TYPEn", RFC 3597's spelling of any type by number.
  if (name.size() > 4 && name.size() <= 9 && sameNoCase(name.substr(0, 4), "TYPE")) {
    unsigned value = 0;
    for (char c : name.substr(4)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value <= 0xFFFF) return static_cast<uint16_t>(value);
  }
  return std::nullopt;
}

std::string DnsGenericData(std::span<const uint8_t> data) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "\\# " + std::to_string(data.size());
  if (!data.empty()) text += ' ';
  for (uint8_t b : data) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

std::string DnsQuotedString(std::string_view text, bool escapeListCommas) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\' || (escapeListCommas && c == ',')) {
      if (c == ',') out += '\\';  // RFC 9460 Appendix A.1
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char digits[5];
      std::snprintf(digits, sizeof digits, "\\%03u", b);
      out += digits;
    }
  }
  out += '"';
  return out;
}

std::string DnsQuestionTypeName(uint16_t type) {
  if (type == kDnsTypeAny) return "all";
  if (type < dns_type_names.size()) return dns_type_names[type];
  return DnsRecordTypeName(type);
}

}  // namespace tralbex
