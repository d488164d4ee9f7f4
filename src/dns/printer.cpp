#include "dns/printer.h"

#include <algorithm>
#include <cstdio>

#include "dns/print_line.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr std::size_t kHexLineBytes = 16;
constexpr std::size_t kVerboseHexBytes = 32;  // two hex lines of record data
constexpr unsigned kOpcodeCap = 3;
constexpr unsigned kRcodeCap = 6;
constexpr uint8_t kWksTcp = 6;
// Record header after the owner: TYPE, CLASS, TTL, RDLENGTH.
constexpr std::size_t kRecordFixed = 10;

std::string Dotted(DnsMessage m, std::size_t at) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", m[at], m[at + 1], m[at + 2], m[at + 3]);
  return text;
}

std::string Fmt(std::string_view tmpl, std::initializer_list<FormatArg> args) {
  std::string out;
  FormatTemplate(out, tmpl, args);
  return out;
}

// Prints "<prefix><expanded name>"; false when the name cannot be read.
bool NameLine(DnsMessage m, std::size_t at, std::string_view prefix, OutputWindow* out) {
  std::string name;
  if (!dns_expand_name(m, at, name)) return false;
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
                OutputWindow* out) {
  const std::size_t dataEnd = data + length;
  auto addressLine = [&] {
    if (length < 4) return false;
    if (verbose)
      EmitDnsLine(out, "    IP address = " + Dotted(m, data));
    else
      EmitDnsLine(out, "    " + Dotted(m, data));
    return true;
  };
  switch (type) {
    case 1:  // A
      return addressLine();
    case 2:  // NS
      return NameLine(m, data, "    nameserver = ", out);
    case 3:  // MD
    case 4:  // MF
      EmitDnsLine(out, "Obsolete MD/MF");
      return NameLine(m, data, "", out);
    case 5:  // CNAME
      return NameLine(m, data, "    alias = ", out);
    case 6: {  // SOA: MNAME, RNAME, SERIAL, REFRESH, RETRY, EXPIRE, MINIMUM
      std::string mname, rname;
      auto afterM = dns_expand_name(m, data, mname);
      if (!afterM) return false;
      EmitDnsLine(out, "    nameserver = " + mname);
      auto afterR = dns_expand_name(m, *afterM, rname);
      if (!afterR) return false;
      EmitDnsLine(out, "    mailaddress = " + rname);
      const std::size_t at = *afterR;
      if (at + 20 > m.size()) return false;
      EmitDnsLine(out, Fmt("    serial number= %1!u!, refresh = %2!u!, retry = %3!u!,",
                           {Arg(DnsGet32(m, at)), Arg(DnsGet32(m, at + 4)), Arg(DnsGet32(m, at + 8))}));
      EmitDnsLine(out, Fmt("    expire = %1!u!, minimum = %2!u!.", {Arg(DnsGet32(m, at + 12)), Arg(DnsGet32(m, at + 16))}));
      return true;
    }
    case 7:  // MB
    case 8:  // MG
    case 9:  // MR
    case 10:
      EmitDnsLine(out, "MB/MG/MR/NULL");
      return NameLine(m, data, "", out);
    case 11:  // WKS: ADDRESS, PROTOCOL, BIT MAP
      if (!addressLine()) return false;
      if (length >= 5 && m[data + 4] == kWksTcp) {
        const std::size_t begin = data + 5;
        const std::size_t end = std::min(begin + kHexLineBytes, m.size());
        EmitDnsLine(out, "    wks = TCP " + DnsHexText(m.subspan(begin, end - begin)));
      }
      return true;
    case 12:  // PTR
      return NameLine(m, data, "    host = ", out);
    case 13: {  // HINFO: CPU, OS
      std::string cpu, os;
      auto next = DnsCharacterString(m, data, dataEnd, cpu);
      if (next) DnsCharacterString(m, *next, dataEnd, os);
      EmitDnsLine(out, "    HINFO = \"" + cpu + "\" \"" + os + "\"");
      return true;
    }
    case 14:  // MINFO: RMAILBX (EMAILBX is not shown)
      return NameLine(m, data, "    MINFO = ", out);
    case 15: {  // MX: PREFERENCE, EXCHANGE
      if (length < 2) return false;
      const unsigned preference = DnsGet16(m, data);
      std::string exchange;
      if (!dns_expand_name(m, data + 2, exchange)) return false;
      if (verbose)
        EmitDnsLine(out, "    preference " + std::to_string(preference) + ", mail exchanger = " + exchange);
      else
        EmitDnsLine(out, "    " + std::to_string(preference) + ", " + exchange);
      return true;
    }
    case 17: {  // RP: MBOX-DNAME shown as user@domain (TXT-DNAME is not shown)
      std::string user, domain;
      auto rest = DnsCharacterString(m, data, dataEnd, user);
      if (!rest || !dns_expand_name(m, *rest, domain)) return false;
      EmitDnsLine(out, "    RP = \"" + user + "@" + domain + "\"");
      return true;
    }
    default: {  // TXT and every type without a reader of its own: the data as text up to a zero byte
      const auto bytes = m.subspan(data, length);
      const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
      std::string line = "TXT: ";
      line.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(zero - bytes.begin()));
      EmitDnsLine(out, line);
      return true;
    }
  }
}

bool HasVerboseHex(uint16_t type) {
  switch (type) {
    case 1: case 2: case 5: case 6: case 12: case 13: case 15: case 17:
      return false;
    default:
      return true;  // 3, 4, 7-10, 11, 14 and every type printed as text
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

std::optional<std::size_t> dns_print_record(DnsMessage m, std::size_t position, bool verbose, OutputWindow* out) {
  std::string owner;
  if (!dns_expand_name(m, position, owner)) return std::nullopt;
  EmitDnsLine(out, verbose ? "->  " + owner : owner);
  auto fixed = dns_skip_name(m, position);
  if (!fixed || *fixed + kRecordFixed > m.size()) return std::nullopt;
  const std::size_t at = *fixed;
  // TYPE, CLASS, TTL, RDLENGTH
  const uint16_t type = DnsGet16(m, at);
  const uint16_t rclass = DnsGet16(m, at + 2);
  const uint32_t ttl = DnsGet32(m, at + 4);
  const std::size_t length = DnsGet16(m, at + 8);
  const std::size_t data = at + kRecordFixed;
  if (data + length > m.size()) return std::nullopt;
  if (verbose) {
    EmitDnsLine(out, Fmt("    type = %1, class = %2!u!, ttl = %3!u!, dlen = %4!u!",
                         {Arg(dns_type_names[type & 31]), Arg(unsigned{rclass & 0xFFu}), Arg(ttl),
                          Arg(static_cast<unsigned>(length))}));
  }
  if (rclass != kDnsClassIn) {
    EmitDnsLine(out, "unknown");
  } else {
    if (verbose && HasVerboseHex(type)) HexLines(m, data, out);
    if (!PrintValue(m, type, data, length, verbose, out)) return std::nullopt;
  }
  return data + length;
}

void dns_print_message(DnsMessage m, bool verbose, OutputWindow* out) {
  if (m.size() < kDnsHeaderSize) return;
  const uint16_t id = DnsGet16(m, 0);
  const uint16_t flags = DnsGet16(m, 2);
  const unsigned qd = DnsGet16(m, 4), an = DnsGet16(m, 6), ns = DnsGet16(m, 8), ar = DnsGet16(m, 10);
  const unsigned opcode = std::min((flags >> 11) & 7u, kOpcodeCap);
  const unsigned rcode = std::min(flags & 0xFu, kRcodeCap);

  std::string question;
  auto afterName = dns_expand_name(m, kDnsHeaderSize, question);
  std::optional<std::size_t> records;
  if (afterName && *afterName + 4 <= m.size()) records = *afterName + 4;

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
    if (!records) return;
    const uint16_t qtype = DnsGet16(m, *afterName);
    const uint16_t qclass = DnsGet16(m, *afterName + 2);
    EmitDnsLine(out, "    " + question + ", type = " + DnsQuestionTypeName(qtype) + ", class = " +
                         std::to_string(qclass));
  } else {
    if (!records) return;
    if (rcode != 0) {
      EmitDnsLine(out, std::string("(") + dns_rcode_names[rcode] + ") failed to locate " + question);
      if (an == 0) return;
    }
  }

  std::size_t at = *records;
  auto section = [&](const char* title, unsigned count, bool stopAtEnd) {
    if (count == 0) return true;
    if (verbose) EmitDnsLine(out, title);
    for (unsigned i = 0; i < count; ++i) {
      if (stopAtEnd && at >= m.size()) return false;
      auto next = dns_print_record(m, at, verbose, out);
      if (!next) return false;
      at = *next;
    }
    return true;
  };
  if (!section("ANSWERS:", an, false) || !verbose) return;
  if (!section("AUTHORITY RECORDS:", ns, true)) return;
  section("ADDITIONAL RECORDS:", ar, false);
}

}  // namespace tralbex
