#include "dns/zone_listing.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <ctime>
#include <vector>

#include "dns/print_line.h"
#include "dns/printer.h"
#include "net/errors.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/string_util.h"

namespace tralbex {

namespace {

constexpr std::size_t kRecordFixed = 10;  // TYPE, CLASS, TTL, RDLENGTH
constexpr std::size_t kOwnerColumn = 15;
constexpr std::size_t kClassColumn = 2;
constexpr std::size_t kTypeColumn = 5;
constexpr uint8_t kProtoTcp = 6;
constexpr uint8_t kProtoUdp = 17;

// Well-known services shown for a WKS bitmap, by port.
struct WksService {
  unsigned port;
  const char* name;
};
constexpr std::array<WksService, 10> kWksServices = {{{7, "echo,"},
                                                      {9, "discard,"},
                                                      {11, "systat,"},
                                                      {13, "daytime,"},
                                                      {15, "netstat,"},
                                                      {17, "qotd,"},
                                                      {19, "chargen,"},
                                                      {21, "ftp,"},
                                                      {23, "telnet,"},
                                                      {25, "smtp,"}}};

void Pad(std::string& line, std::string_view text, std::size_t width) {
  line += text;
  if (text.size() < width) line.append(width - text.size(), ' ');
}

std::string ClassName(uint16_t rclass) {
  return rclass < dns_class_names.size() ? dns_class_names[rclass] : std::to_string(rclass);
}

std::string TypeName(uint16_t type) {
  return type < dns_type_names.size() ? dns_type_names[type] : std::to_string(type);
}

// "%-15s %-2s %-5s " : owner, class, type columns.
std::string Columns(std::string_view owner, uint16_t rclass, uint16_t type) {
  std::string line;
  line.reserve(64);
  Pad(line, owner, kOwnerColumn);
  line += ' ';
  Pad(line, ClassName(rclass), kClassColumn);
  line += ' ';
  Pad(line, TypeName(type), kTypeColumn);
  line += ' ';
  return line;
}

std::string_view WithoutFinalDot(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) { return EqualsNoCase(a, b); }

std::string LocalTimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace

ZoneListing::ZoneListing(std::string zone, std::string server, OutputWindow* out)
    : timeOfDay(LocalTimeOfDay), zone_(std::move(zone)), server_(std::move(server)), out_(out) {}

bool ZoneListing::HandleMessage(DnsMessage message) {
  if (message.size() < kDnsHeaderSize || (DnsGet16(message, 2) & 0xF) != 0) return false;
  auto first = dns_first_answer(message);
  if (!first) return true;
  const unsigned answers = DnsGet16(message, 6);
  std::size_t at = *first;
  for (unsigned i = 0; i < answers; ++i) {
    auto next = HandleRecord(message, at);
    if (complete_) return false;
    if (!next) break;
    at = *next;
  }
  return true;
}

// SOA data: MNAME, RNAME, SERIAL, REFRESH, RETRY, EXPIRE, MINIMUM. With `heading` (the zone's own SOA
// at the start of the transfer) the comment lines come first. An owner without a dot prints nothing.
bool ZoneListing::PrintSoa(DnsMessage m, std::size_t data, const std::string& owner, uint16_t rclass, bool heading) {
  std::string mname, rname;
  auto afterM = dns_expand_name(m, data, mname);
  if (!afterM) return false;
  auto afterR = dns_expand_name(m, *afterM, rname);
  if (!afterR || *afterR + 20 > m.size()) return false;
  const std::size_t at = *afterR;
  const std::size_t dot = owner.find('.');
  if (dot == std::string::npos) return true;
  const std::string label = owner.substr(0, dot);
  const std::string rest = owner.substr(dot + 1);
  if (heading) {
    EmitDnsLine(out_, "; zone \"" + zone_ + "\" last serial " + std::to_string(DnsGet32(m, at)));
    EmitDnsLine(out_, "; from " + server_ + " at " + (timeOfDay ? timeOfDay() : std::string()));
  }
  EmitDnsLine(out_, "$ORIGIN " + rest);
  std::string line;
  Pad(line, label, kOwnerColumn);
  line += ' ';
  Pad(line, ClassName(rclass), kClassColumn);
  line += " SOA   " + mname + " " + rname + " (";
  EmitDnsLine(out_, line);
  line = "               ";
  for (int i = 0; i < 5; ++i) {
    line += ' ';
    line += std::to_string(DnsGet32(m, at + 4 * static_cast<std::size_t>(i)));
  }
  line += ')';
  EmitDnsLine(out_, line);
  return true;
}

std::string ZoneListing::RelativeOwner(const std::string& owner) {
  const std::string_view bare = WithoutFinalDot(owner);
  std::string text = owner;
  bool relative = false;
  if (apex_) {
    if (SameName(bare, zone_)) {
      text = "    ";
      relative = true;
    } else {
      EmitDnsLine(out_, "$ORIGIN " + zone_);
      apex_ = false;
    }
  }
  if (!apex_ && !relative) {
    if (SameName(bare, zone_)) {
      text = "@";
    } else if (bare.size() > zone_.size() && bare[bare.size() - zone_.size() - 1] == '.' &&
               SameName(bare.substr(bare.size() - zone_.size()), zone_)) {
      text = std::string(bare.substr(0, bare.size() - zone_.size() - 1));
    }
  }
  if (text == previous_) return {};
  previous_ = text;
  return text;
}

std::optional<std::size_t> ZoneListing::HandleRecord(DnsMessage m, std::size_t position) {
  std::string owner;
  if (!dns_expand_name(m, position, owner)) return std::nullopt;
  auto fixed = dns_skip_name(m, position);
  if (!fixed || *fixed + kRecordFixed > m.size()) return std::nullopt;
  const std::size_t at = *fixed;
  // TYPE, CLASS, TTL, RDLENGTH
  const uint16_t type = DnsGet16(m, at);
  const uint16_t rclass = DnsGet16(m, at + 2);
  const std::size_t length = DnsGet16(m, at + 8);
  const std::size_t data = at + kRecordFixed;
  const std::size_t next = data + length;
  if (next > m.size()) return std::nullopt;
  const bool firstOfTransfer = seen_++ == 0;

  if (type == kDnsTypeSoa) {
    if (firstOfTransfer) {
      zoneOwner_ = owner;
      if (!PrintSoa(m, data, owner, rclass, true)) return std::nullopt;
    } else if (owner == zoneOwner_) {
      complete_ = true;  // the closing SOA: not counted
      return next;
    } else if (!PrintSoa(m, data, owner, rclass, false)) {
      return std::nullopt;
    }
    ++count_;
    return next;
  }

  const std::string text = RelativeOwner(owner);
  std::string line;
  switch (type) {
    case kDnsTypeA:
      if (length < 4) return std::nullopt;
      line = Columns(text, rclass, type) + std::to_string(m[data]) + "." + std::to_string(m[data + 1]) + "." +
             std::to_string(m[data + 2]) + "." + std::to_string(m[data + 3]);
      break;
    case kDnsTypeNs:
    case kDnsTypeMd:
    case kDnsTypeMf:
    case kDnsTypeCname:
    case kDnsTypeMb:
    case kDnsTypeMg:
    case kDnsTypeMr:
    case kDnsTypePtr: {  // a domain name
      std::string name;
      if (!dns_expand_name(m, data, name)) return std::nullopt;
      line = Columns(text, rclass, type) + name;
      break;
    }
    case kDnsTypeWks: {  // ADDRESS, PROTOCOL, BIT MAP
      if (length < 5) return std::nullopt;
      std::string services = m[data + 4] == kProtoTcp ? "TCP " : m[data + 4] == kProtoUdp ? "UDP " : "";
      const std::size_t bitmap = data + 5;
      const std::size_t bitmapLength = length - 5;
      bool any = false;
      for (const auto& service : kWksServices) {
        const std::size_t byte = service.port / 8;
        if (byte < bitmapLength && (m[bitmap + byte] & (0x80u >> (service.port % 8)))) {
          services += service.name;
          any = true;
        }
      }
      if (any) services.pop_back();
      line = Columns(text, rclass, type) + std::to_string(m[data]) + "." + std::to_string(m[data + 1]) + "." +
             std::to_string(m[data + 2]) + "." + std::to_string(m[data + 3]) + " " + services;
      break;
    }
    case kDnsTypeHinfo: {  // CPU, OS
      std::string cpu, os;
      auto second = DnsCharacterString(m, data, next, cpu);
      if (second) DnsCharacterString(m, *second, next, os);
      line = Columns(text, rclass, type) + "\"" + cpu + "\" \"" + os + "\"";
      break;
    }
    case kDnsTypeMinfo: case kDnsTypeRp: {  // the first name as "label" "rest"
      std::string label, rest;
      auto after = DnsCharacterString(m, data, next, label);
      if (!after || !dns_expand_name(m, *after, rest)) return std::nullopt;
      line = Columns(text, rclass, type) + "\"" + label + "\" \"" + rest + "\"";
      break;
    }
    case kDnsTypeMx: case kDnsTypeAfsdb: case kDnsTypeRt: {  // PREFERENCE, a domain name
      if (length < 2) return std::nullopt;
      std::string name;
      if (!dns_expand_name(m, data + 2, name)) return std::nullopt;
      line = Columns(text, rclass, type) + std::to_string(DnsGet16(m, data)) + " " + name;
      break;
    }
    case kDnsTypeTxt: {  // every character-string, quoted
      Pad(line, text, kOwnerColumn);
      line += ' ';
      Pad(line, TypeName(type), kTypeColumn);
      for (std::size_t string = data; string < next;) {
        const std::size_t after = string + 1 + m[string];
        if (after > next) return std::nullopt;
        std::string piece;
        DnsCharacterString(m, string, next, piece);
        line += ' ';
        line += DnsQuotedString(piece);
        string = after;
      }
      break;
    }
    default: {  // every type without a reader of its own: the generic form of RFC 3597
      Pad(line, text, kOwnerColumn);
      line += ' ';
      Pad(line, ClassName(rclass), kClassColumn);
      line += ' ';
      Pad(line, DnsRecordTypeName(type), kTypeColumn);
      line += ' ';
      line += DnsGenericData(m.subspan(data, length));
      break;
    }
  }
  EmitDnsLine(out_, line);
  ++count_;
  return next;
}

void ZoneListing::PrintCount() {
  EmitDnsLine(out_, ";** Received " + std::to_string(count_) + " records for " + zone_ + " from " + server_);
}

unsigned ListZone(uint32_t serverAddress, std::string_view zone, OutputWindow* out, bool verbose, unsigned waitMs,
                  uint16_t port, const RunState* stop, const ZoneLimits& limits, bool* complete) {
  if (complete != nullptr) *complete = false;
  const auto deadline = std::chrono::steady_clock::now() + limits.maxTime;
  auto stopped = [stop] { return stop != nullptr && stop->load() != Running; };
  const std::string server = FormatAddress(serverAddress);
  auto error = [&](std::string_view text) {
    EmitDnsLine(out, text);
    return 0u;
  };
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = serverAddress;
  Socket socket(ConnectWithTimeout(to, waitMs));
  if (!socket) {
    if (GetLastNetError() == kErrTooManySockets || GetLastNetError() == kErrNoBuffers) return error("ERROR: Failed to create TCP socket");
    return error("ERROR: Failed to connect to " + server);
  }
  if (verbose) EmitDnsLine(out, "Connected to " + server);

  std::vector<uint8_t> query(kDnsTcpQuerySize);
  int length = res_mkquery(0, zone, kDnsClassIn, kDnsTypeSoa, query);
  if (length < 0) return error("ERROR: internal error, res_mkquery failed");
  if (!dns_send_tcp(socket.get(), DnsMessage(query.data(), static_cast<std::size_t>(length))))
    return error("ERROR: failed to send TCP 1st SOA request");
  std::vector<uint8_t> reply(kZoneMessageCapacity);
  int got = dns_recv_tcp(socket.get(), reply, waitMs, stop, deadline);
  if (stopped()) return 0;
  if (got < static_cast<int>(kDnsHeaderSize)) return error("ERROR: no return on 1st SOA packet");
  const uint16_t flags = DnsGet16(reply, 2);
  if ((flags & 0xF) != 0) {
    const char* rcode = dns_rcode_names[flags & 0xF];
    if (flags & kDnsFlagAa)
      return error(std::string("ERROR: Got an authoritative ") + rcode + " response from " + server + " for " +
                   std::string(zone));
    return error(std::string("ERROR: Got a ") + rcode + " response from " + server + " for " + std::string(zone));
  }

  length = res_mkquery(0, zone, kDnsClassIn, kDnsTypeAxfr, query);
  if (length < 0) return error("ERROR: Internal error, res_mkquery failed");
  if (!dns_send_tcp(socket.get(), DnsMessage(query.data(), static_cast<std::size_t>(length))))
    return error("ERROR: Failed to send TCP AXFR packet");

  ZoneListing listing{std::string(zone), server, out};
  while (true) {
    got = dns_recv_tcp(socket.get(), reply, waitMs, stop, deadline);
    if (got <= 0 || stopped()) break;
    if (!listing.HandleMessage(DnsMessage(reply.data(), static_cast<std::size_t>(got)))) break;
    // A server that never sends the closing SOA would otherwise keep the listing going for ever.
    if (listing.Count() >= limits.maxRecords) {
      EmitDnsLine(out, "ERROR: listing stopped: more than " + std::to_string(limits.maxRecords) +
                           " records without the closing SOA");
      break;
    }
  }
  if (!listing.Complete() && !stopped() && std::chrono::steady_clock::now() >= deadline) {
    EmitDnsLine(out, "ERROR: listing stopped: no closing SOA within " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.maxTime).count()) +
                         " s");
  }
  socket.Close();
  listing.PrintCount();
  if (complete != nullptr) *complete = listing.Complete();
  return listing.Count();
}

std::optional<std::string> ReverseZoneName(std::string_view text) {
  if (text.empty() || text.size() > kDnsMaxNameText) return std::nullopt;
  in_addr parsed{};
  if (inet_aton(std::string(text).c_str(), &parsed) == 0) return std::nullopt;
  const auto* b = reinterpret_cast<const uint8_t*>(&parsed.s_addr);
  const unsigned a = b[0], bb = b[1], c = b[2], d = b[3];
  if (c != 0) return std::to_string(c) + "." + std::to_string(bb) + "." + std::to_string(a) + ".in-addr.arpa";
  if (bb != 0) return std::to_string(d) + "." + std::to_string(bb) + "." + std::to_string(a) + ".in-addr.arpa";
  if (a != 0) return std::to_string(d) + "." + std::to_string(a) + ".in-addr.arpa";
  return std::to_string(d) + ".in-addr.arpa";
}

}  // namespace tralbex
