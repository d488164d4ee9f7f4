#include "dns/printer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dns/print_line.h"
#include "dns/rdata_text.h"
#include "net/byte_reader.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr std::size_t kHexLineBytes = 16;
constexpr std::size_t kVerboseHexBytes = 32;  // two hex lines of record data
constexpr unsigned kOpcodeCap = 3;
constexpr unsigned kRcodeCap = 6;
constexpr uint8_t kWksTcp = 6;

// The caller has checked that four bytes are there.
std::string Dotted(DnsMessage m, std::size_t at) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", m[at], m[at + 1], m[at + 2], m[at + 3]);
  return text;
}

// The record header after the owner.
struct RecordHeader {
  uint16_t type = 0;
  uint16_t rclass = 0;
  uint32_t ttl = 0;
  uint16_t length = 0;
};
bool ReadHeader(ByteReader& r, RecordHeader& h) {
  return r.ReadU16(h.type) && r.ReadU16(h.rclass) && r.ReadU32(h.ttl) && r.ReadU16(h.length);
}

std::string Fmt(std::string_view tmpl, std::initializer_list<FormatArg> args) {
  std::string out;
  FormatTemplate(out, tmpl, args);
  return out;
}

// Prints "<prefix><expanded name>"; false with the reason in `problem` when the name cannot be read,
// and then the line says so, so that an alias that could not be read is not taken for a missing one.
bool NameLine(DnsMessage m, std::size_t at, std::string_view prefix, OutputWindow* out, std::string& problem) {
  std::string name;
  if (!dns_expand_name(m, at, name, &problem)) {
    EmitDnsLine(out, std::string(prefix) + "(cannot be read: " + problem + ")");
    return false;
  }
  std::string line(prefix);
  line += name;
  EmitDnsLine(out, line);
  return true;
}

void HexLines(DnsMessage m, std::size_t at, OutputWindow* out) {
  for (std::size_t line = 0; line < kVerboseHexBytes / kHexLineBytes; ++line) {
    const std::size_t begin = std::min(at + line * kHexLineBytes, m.size());
    const std::size_t end = std::min(begin + kHexLineBytes, m.size());
    dns_hex_line(m.subspan(begin, end - begin), out);
  }
}

// The value lines of a class-IN record whose data is m[data, data + length).
bool PrintValue(DnsMessage m, uint16_t type, std::size_t data, std::size_t length, bool verbose,
                OutputWindow* out, std::string& problem) {
  const std::size_t dataEnd = data + length;
  auto addressLine = [&] {
    if (length < 4) {
      problem = "address record shorter than 4 bytes";
      return false;
    }
    if (verbose)
      EmitDnsLine(out, "    IP address = " + Dotted(m, data));
    else
      EmitDnsLine(out, "    " + Dotted(m, data));
    return true;
  };
  switch (type) {
    case kDnsTypeA:
      return addressLine();
    case kDnsTypeNs:
      return NameLine(m, data, "    nameserver = ", out, problem);
    case kDnsTypeMd:
    case kDnsTypeMf:
      EmitDnsLine(out, "Obsolete MD/MF");
      return NameLine(m, data, "", out, problem);
    case kDnsTypeCname:
      return NameLine(m, data, "    alias = ", out, problem);
    case kDnsTypeSoa: {  // MNAME, RNAME, SERIAL, REFRESH, RETRY, EXPIRE, MINIMUM
      std::string mname, rname;
      auto afterM = dns_expand_name(m, data, mname, &problem);
      if (!afterM) return false;
      EmitDnsLine(out, "    nameserver = " + mname);
      auto afterR = dns_expand_name(m, *afterM, rname, &problem);
      if (!afterR) return false;
      EmitDnsLine(out, "    mailaddress = " + rname);
      ByteReader r(m);
      uint32_t v[5] = {};
      if (!r.Seek(*afterR) || !r.ReadU32(v[0]) || !r.ReadU32(v[1]) || !r.ReadU32(v[2]) || !r.ReadU32(v[3]) ||
          !r.ReadU32(v[4])) {
        problem = "SOA record runs past the end";
        return false;
      }
      EmitDnsLine(out, Fmt("    serial number= %1!u!, refresh = %2!u!, retry = %3!u!,",
                           {Arg(v[0]), Arg(v[1]), Arg(v[2])}));
      EmitDnsLine(out, Fmt("    expire = %1!u!, minimum = %2!u!.", {Arg(v[3]), Arg(v[4])}));
      return true;
    }
    case kDnsTypeMb:
    case kDnsTypeMg:
    case kDnsTypeMr:
    case kDnsTypeNull:
      EmitDnsLine(out, "MB/MG/MR/NULL");
      return NameLine(m, data, "", out, problem);
    case kDnsTypeWks:  // ADDRESS, PROTOCOL, BIT MAP
      if (!addressLine()) return false;
      if (length >= 5 && m[data + 4] == kWksTcp) {
        const std::size_t begin = data + 5;
        const std::size_t end = std::min(begin + kHexLineBytes, m.size());
        EmitDnsLine(out, "    wks = TCP " + DnsHexText(m.subspan(begin, end - begin)));
      }
      return true;
    case kDnsTypePtr:
      return NameLine(m, data, "    host = ", out, problem);
    case kDnsTypeHinfo: {  // CPU, OS
      std::string cpu, os;
      auto next = DnsCharacterString(m, data, dataEnd, cpu);
      if (next) DnsCharacterString(m, *next, dataEnd, os);
      EmitDnsLine(out, "    HINFO = \"" + cpu + "\" \"" + os + "\"");
      return true;
    }
    case kDnsTypeMinfo:  // RMAILBX (EMAILBX is not shown)
      return NameLine(m, data, "    MINFO = ", out, problem);
    case kDnsTypeMx: {  // PREFERENCE, EXCHANGE
      if (length < 2) {
        problem = "MX record shorter than 2 bytes";
        return false;
      }
      ByteReader r(m.subspan(data, length));
      uint16_t preference = 0;
      (void)r.ReadU16(preference);  // length checked above
      std::string exchange;
      if (!dns_expand_name(m, data + 2, exchange, &problem)) return false;
      if (verbose)
        EmitDnsLine(out, "    preference " + std::to_string(preference) + ", mail exchanger = " + exchange);
      else
        EmitDnsLine(out, "    " + std::to_string(preference) + ", " + exchange);
      return true;
    }
    case kDnsTypeAaaa: {  // like A: the address alone, or labelled when verbose
      auto text = DnsRdataText(m, data, length, type, &problem);
      if (!text) return false;
      EmitDnsLine(out, (verbose ? "    IPv6 address = " : "    ") + *text);
      return true;
    }
    case kDnsTypeRp: {  // MBOX-DNAME shown as user@domain (TXT-DNAME is not shown)
      std::string user, domain;
      auto rest = DnsCharacterString(m, data, dataEnd, user);
      if (!rest) {
        problem = "RP record runs past the end";
        return false;
      }
      if (!dns_expand_name(m, *rest, domain, &problem)) return false;
      EmitDnsLine(out, "    RP = \"" + user + "@" + domain + "\"");
      return true;
    }
    case kDnsTypeTxt: {  // one or more character-strings, each shown quoted
      std::string line = "    TXT =";
      for (std::size_t at = data; at < dataEnd;) {
        std::string text;
        const std::size_t next = at + 1 + m[at];
        if (next > dataEnd) {
          problem = "TXT string runs past the record";
          return false;
        }
        DnsCharacterString(m, at, dataEnd, text);
        line += ' ';
        line += DnsQuotedString(text);
        at = next;
      }
      EmitDnsLine(out, line);
      return true;
    }
    default: {  // the later types in their presentation format; any other in the generic form
      auto text = DnsRdataText(m, data, length, type, &problem);
      if (!text) return false;
      EmitDnsLine(out, "    " + DnsRecordTypeName(type) + " = " + *text);
      return true;
    }
  }
}

bool HasVerboseHex(uint16_t type) {
  switch (type) {
    case kDnsTypeA:
    case kDnsTypeNs:
    case kDnsTypeCname:
    case kDnsTypeSoa:
    case kDnsTypePtr:
    case kDnsTypeHinfo:
    case kDnsTypeMx:
    case kDnsTypeRp:
      return false;
    default:
      // 3, 4, 7-10, 11, 14 and every type printed in the generic form; the later types read as text.
      return !DnsHasPresentation(type) || type < kDnsTypeAaaa;
  }
}

}  // namespace

std::optional<std::size_t> DnsCharacterString(DnsMessage message, std::size_t position, std::size_t limit,
                                              std::string& text) {
  text.clear();
  limit = std::min(limit, message.size());
  if (position >= limit) return std::nullopt;
  const std::size_t begin = position + 1;
  const std::size_t end = std::min(begin + message[position], limit);
  if (end > begin) text.assign(reinterpret_cast<const char*>(message.data() + begin), end - begin);
  return std::max(begin, end);
}

std::string DnsHexText(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(kHexLineBytes * 4);
  for (std::size_t i = 0; i < kHexLineBytes; ++i) {
    if (i < bytes.size()) {
      line += kHex[bytes[i] >> 4];
      line += kHex[bytes[i] & 0xF];
      line += ' ';
    } else {
      line += "   ";
    }
  }
  for (std::size_t i = 0; i < kHexLineBytes && i < bytes.size(); ++i)
    line += (bytes[i] >= 0x20 && bytes[i] <= 0x7B) ? static_cast<char>(bytes[i]) : '.';
  return line;
}

void dns_hex_line(std::span<const uint8_t> bytes, OutputWindow* out) { EmitDnsLine(out, DnsHexText(bytes)); }

std::optional<std::size_t> dns_print_record(DnsMessage m, std::size_t position, bool verbose, OutputWindow* out,
                                            std::string* problem) {
  std::string local;
  std::string& why = problem != nullptr ? *problem : local;
  std::string owner;
  if (!dns_expand_name(m, position, owner, &why)) return std::nullopt;
  EmitDnsLine(out, verbose ? "->  " + owner : owner);
  auto fixed = dns_skip_name(m, position);
  ByteReader r(m);
  RecordHeader h;
  if (!fixed || !r.Seek(*fixed) || !ReadHeader(r, h)) {
    why = "record runs past the end";
    return std::nullopt;
  }
  const uint16_t type = h.type;
  const uint16_t rclass = h.rclass;
  const std::size_t length = h.length;
  const std::size_t data = r.Position();
  if (!r.Skip(length)) {
    why = "record data runs past the end";
    return std::nullopt;
  }
  if (verbose) {
    EmitDnsLine(out, Fmt("    type = %1, class = %2!u!, ttl = %3!u!, dlen = %4!u!",
                         {Arg(DnsRecordTypeName(type)), Arg(unsigned{rclass & 0xFFu}), Arg(h.ttl),
                          Arg(static_cast<unsigned>(length))}));
  }
  if (rclass != kDnsClassIn) {
    EmitDnsLine(out, "unknown");
  } else {
    if (verbose && HasVerboseHex(type)) HexLines(m, data, out);
    if (!PrintValue(m, type, data, length, verbose, out, why)) return std::nullopt;
  }
  return data + length;
}

std::string dns_print_message(DnsMessage m, bool verbose, OutputWindow* out) {
  ByteReader header(m);
  uint16_t id = 0, flags = 0, qd = 0, an = 0, ns = 0, ar = 0;
  if (!header.ReadU16(id) || !header.ReadU16(flags) || !header.ReadU16(qd) || !header.ReadU16(an) ||
      !header.ReadU16(ns) || !header.ReadU16(ar))
    return "reply of " + std::to_string(m.size()) + " bytes is shorter than a header";
  const unsigned opcode = std::min((flags >> 11) & 7u, kOpcodeCap);
  const unsigned rcode = std::min(flags & 0xFu, kRcodeCap);

  std::string question;
  std::string problem;
  std::optional<std::size_t> records;
  auto afterName = dns_expand_name(m, kDnsHeaderSize, question, &problem);
  if (afterName && *afterName + 4 <= m.size()) {
    records = *afterName + 4;
  } else if (afterName) {
    problem = "question runs past the end";
  }

  if (verbose) {
    EmitDnsLine(out, "HEADER:");
    EmitDnsLine(out, Fmt("    opcode = %1, id = %2!u!, rcode = %3",
                         {Arg(dns_opcode_names[opcode]), Arg(unsigned{id}), Arg(dns_rcode_names[rcode])}));
    std::string flagLine = "    header flags: ";
    flagLine += (flags & kDnsFlagQr) ? "reply" : "query";
    if (flags & kDnsFlagAa) flagLine += ", auth. answer";
    if (flags & kDnsFlagTc) flagLine += ", truncated";
    if (flags & kDnsFlagRd) flagLine += ", want recursion";
    if (flags & kDnsFlagRa) flagLine += ", recursion avail";
    flagLine += ".";
    EmitDnsLine(out, flagLine);
    EmitDnsLine(out, Fmt("    questions = %1!u!, answers = %2!u!, auth. records = %3!u!, additional = %4!u!",
                         {Arg(qd), Arg(an), Arg(ns), Arg(ar)}));
    EmitDnsLine(out, "QUESTIONS:");
    if (!records) return "question: " + problem;
    ByteReader q(m);
    uint16_t qtype = 0, qclass = 0;
    (void)(q.Seek(*afterName) && q.ReadU16(qtype) && q.ReadU16(qclass));  // checked when `records` was set
    EmitDnsLine(out, "    " + question + ", type = " + DnsQuestionTypeName(qtype) + ", class = " +
                         std::to_string(qclass));
  } else {
    if (!records) return "question: " + problem;
    if (rcode != 0) {
      EmitDnsLine(out, std::string("(") + dns_rcode_names[rcode] + ") failed to locate " + question);
      if (an == 0) return {};
    }
  }

  std::size_t at = *records;
  // The OPT record of the additional section is no record but the EDNS pseudo-section; its lines are
  // shown after the records under their own title, the way dig sets them apart.
  std::vector<std::string> ednsLines;
  auto optAt = [&](std::size_t position, std::size_t& next) {
    auto fixed = dns_skip_name(m, position);
    ByteReader r(m);
    RecordHeader h;
    std::span<const uint8_t> data;
    if (!fixed || !r.Seek(*fixed) || !ReadHeader(r, h) || h.type != kDnsTypeOpt || !r.ReadBytes(h.length, data))
      return false;
    auto edns = DnsParseEdns(h.rclass, h.ttl, data);
    if (!edns) return false;
    ednsLines = DnsEdnsLines(*edns);
    next = r.Position();
    return true;
  };
  auto section = [&](const char* title, unsigned count, bool stopAtEnd, bool pseudo) {
    bool titled = false;
    for (unsigned i = 0; i < count; ++i) {
      if (stopAtEnd && at >= m.size()) return false;
      std::size_t optEnd = 0;
      if (pseudo && ednsLines.empty() && optAt(at, optEnd)) {
        at = optEnd;
        continue;
      }
      if (verbose && !titled) EmitDnsLine(out, title);
      titled = true;
      auto next = dns_print_record(m, at, verbose, out, &problem);
      if (!next) {
        problem = std::string(title, std::strlen(title) - 1) + " record " + std::to_string(i + 1) + ": " + problem;
        return false;
      }
      at = *next;
    }
    return true;
  };
  if (!section("ANSWERS:", an, false, false) || !verbose) return problem;
  if (!section("AUTHORITY RECORDS:", ns, true, false)) return problem;
  const bool additional = section("ADDITIONAL RECORDS:", ar, false, true);
  if (!ednsLines.empty()) {
    EmitDnsLine(out, "OPT PSEUDOSECTION:");
    for (const auto& line : ednsLines) EmitDnsLine(out, "    " + line);
  }
  if (!additional) return problem;
  return problem;
}

}  // namespace tralbex
