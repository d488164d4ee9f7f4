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
#include "dns/rdata_text.h"
#include "net/byte_reader.h"
#include "net/errors.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/string_util.h"

namespace tralbex {

namespace {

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

std::string TypeName(uint16_t type) { return DnsRecordTypeName(type); }

// The record header after the owner.
struct RecordHeader {
  uint16_t type = 0;
  uint16_t rclass = 0;
  uint32_t ttl = 0;
  uint16_t length = 0;
};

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
  ByteReader header(message);
  uint16_t flags = 0, answers = 0;
  if (message.size() < kDnsHeaderSize || !header.Skip(2) || !header.ReadU16(flags) || (flags & 0xF) != 0)
    return false;
  (void)(header.Skip(2) && header.ReadU16(answers));  // inside the header checked above
  auto first = dns_first_answer(message);
  if (!first) return true;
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
  ByteReader r(m);
  uint32_t v[5] = {};
  if (!afterR || !r.Seek(*afterR)) return false;
  for (auto& field : v)
    if (!r.ReadU32(field)) return false;
  const std::size_t dot = owner.find('.');
  if (dot == std::string::npos) return true;
  const std::string label = owner.substr(0, dot);
  const std::string rest = owner.substr(dot + 1);
  if (heading) {
    EmitDnsLine(out_, "; zone \"" + zone_ + "\" last serial " + std::to_string(v[0]));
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
  for (uint32_t field : v) {
    line += ' ';
    line += std::to_string(field);
  }
  line += ')';
  EmitDnsLine(out_, line);
  return true;
}

void ZoneListing::Report(DnsMessage m, const std::string& owner, uint32_t ttl, uint16_t rclass, uint16_t type,
                         std::size_t data, std::size_t length) {
  if (!onRecord) return;
  DnsRecordText record;
  record.name = owner.empty() ? "." : owner;
  record.ttl = ttl;
  record.rclass = rclass;
  record.type = type;
  record.data = DnsRdataText(m, data, length, type).value_or(DnsGenericData(m.subspan(data, length)));
  onRecord(record);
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
      text.assign(1, '@');  // not = "@": GCC 12 at -O3 wrongly warns about that (-Wrestrict)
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
  ByteReader r(m);
  RecordHeader h;
  if (!fixed || !r.Seek(*fixed) || !r.ReadU16(h.type) || !r.ReadU16(h.rclass) || !r.ReadU32(h.ttl) ||
      !r.ReadU16(h.length))
    return std::nullopt;
  const uint16_t type = h.type;
  const uint16_t rclass = h.rclass;
  const std::size_t length = h.length;
  const std::size_t data = r.Position();
  if (!r.Skip(length)) return std::nullopt;
  const std::size_t next = r.Position();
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
    Report(m, owner, h.ttl, rclass, type, data, length);
    ++count_;
    return next;
  }

  const std::string text = RelativeOwner(owner);
  std::string line;
  if (type == kDnsTypeWks) {  // ADDRESS, PROTOCOL, BIT MAP: the well-known services by name
    ByteReader w(m.subspan(data, length));
    std::span<const uint8_t> address;
    uint8_t protocol = 0;
    if (!w.ReadBytes(4, address) || !w.ReadU8(protocol)) return std::nullopt;
    std::string services = protocol == kProtoTcp ? "TCP " : protocol == kProtoUdp ? "UDP " : "";
    const auto bitmap = w.Rest();
    bool any = false;
    for (const auto& service : kWksServices) {
      const std::size_t byte = service.port / 8;
      if (byte < bitmap.size() && (bitmap[byte] & (0x80u >> (service.port % 8)))) {
        services += service.name;
        any = true;
      }
    }
    if (any) services.pop_back();
    line = Columns(text, rclass, type) + std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]) + " " + services;
  } else {
    // Every other type in its presentation format, as a zone file (and dig) writes it; data that does
    // not read as its type ends the message like any other broken record.
    auto presentation = DnsRdataText(m, data, length, type);
    if (!presentation) return std::nullopt;
    line = Columns(text, rclass, type) + *presentation;
  }
  EmitDnsLine(out_, line);
  Report(m, owner, h.ttl, rclass, type, data, length);
  ++count_;
  return next;
}

void ZoneListing::PrintCount() {
  EmitDnsLine(out_, ";** Received " + std::to_string(count_) + " records for " + zone_ + " from " + server_);
}

unsigned ListZone(uint32_t serverAddress, std::string_view zone, OutputWindow* out, bool verbose, unsigned waitMs,
                  uint16_t port, const RunState* stop, const ZoneLimits& limits, bool* complete,
                  const std::function<void(const DnsRecordText&)>& onRecord) {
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
  uint16_t flags = 0;
  ByteReader soaHeader(DnsMessage(reply.data(), static_cast<std::size_t>(got)));
  (void)(soaHeader.Skip(2) && soaHeader.ReadU16(flags));  // a whole header arrived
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
  listing.onRecord = onRecord;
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
