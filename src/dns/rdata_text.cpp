#include "dns/rdata_text.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "net/byte_reader.h"

namespace tralbex {

namespace {

// dig cuts long hex and base64 fields into words of this many characters.
constexpr std::size_t kWordChars = 56;

// The record data's reader, the whole message for names, and the first reason a field failed.
struct Reader {
  DnsMessage message;
  ByteReader r;
  std::string problem;

  bool Fail(std::string why) {
    if (problem.empty()) problem = std::move(why);
    return false;
  }
  bool U8(uint8_t& v) { return r.ReadU8(v) || Fail("record data ends early"); }
  bool U16(uint16_t& v) { return r.ReadU16(v) || Fail("record data ends early"); }
  bool U32(uint32_t& v) { return r.ReadU32(v) || Fail("record data ends early"); }
  bool Bytes(std::size_t n, std::span<const uint8_t>& v) { return r.ReadBytes(n, v) || Fail("record data ends early"); }
  // A domain name inside the data, expanded against the whole message; the root is ".".
  bool Name(std::string& text) {
    const std::size_t base = static_cast<std::size_t>(r.Data().data() - message.data());
    const std::size_t at = base + r.Position();
    std::string why;
    auto after = dns_expand_name(message, at, text, &why);
    if (!after) return Fail(why);
    // A name that runs on past the record's data belongs to no record.
    if (*after > base + r.Data().size() || !r.Seek(*after - base)) return Fail("name runs past the record");
    if (text.empty()) text = ".";
    return true;
  }
  // A character-string, quoted and escaped.
  bool CharacterString(std::string& text) {
    uint8_t length = 0;
    std::string raw;
    if (!U8(length) || !r.ReadString(length, raw)) return Fail("character-string runs past the record");
    text = DnsQuotedString(raw);
    return true;
  }
  std::span<const uint8_t> Rest() {
    auto rest = r.Rest();
    (void)r.Skip(rest.size());
    return rest;
  }
};

std::string Words(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += kWordChars) {
    if (at != 0) out += ' ';
    out += text.substr(at, kWordChars);
  }
  return out;
}

std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

std::string LowerHex(std::span<const uint8_t> bytes) {
  std::string text = Hex(bytes);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Base64(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) text += kDigits[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
    text += kDigits[(v >> 18) & 63];
    text += kDigits[(v >> 12) & 63];
    text += two ? kDigits[(v >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

// Base 32 with the extended hex alphabet (RFC 4648), upper case, without padding: NSEC3 hashes.
std::string Base32Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::string text;
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      text += kDigits[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) text += kDigits[(buffer << (5 - bits)) & 31];
  return text;
}

// RRSIG times: YYYYMMDDHHmmSS in UTC (RFC 4034 3.2).
std::string SignatureTime(uint32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string Ipv4(std::span<const uint8_t> b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// The type bitmap of NSEC and NSEC3 (RFC 4034 4.1.2): windows of up to 32 bytes, each bit a type.
bool TypeBitmap(Reader& in, std::string& text) {
  int lastWindow = -1;
  while (!in.r.Empty()) {
    uint8_t window = 0, length = 0;
    std::span<const uint8_t> bits;
    if (!in.U8(window) || !in.U8(length)) return false;
    if (length == 0 || length > 32) return in.Fail("type bitmap window of " + std::to_string(length) + " bytes");
    if (window <= lastWindow) return in.Fail("type bitmap windows out of order");
    lastWindow = window;
    if (!in.Bytes(length, bits)) return false;
    for (std::size_t i = 0; i < bits.size(); ++i)
      for (int bit = 0; bit < 8; ++bit)
        if (bits[i] & (0x80 >> bit)) {
          text += ' ';
          text += DnsRecordTypeName(static_cast<uint16_t>(window * 256 + i * 8 + static_cast<std::size_t>(bit)));
        }
  }
  return true;
}

// A SvcParam value as a quoted string: the bytes escaped as in a character-string, with commas
// escaped too where the value is a list.
std::string SvcQuoted(std::span<const uint8_t> bytes, bool escapeCommas) {
  return DnsQuotedString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), escapeCommas);
}

constexpr std::array<const char*, 8> kSvcKeys = {"mandatory", "alpn",     "no-default-alpn", "port",
                                                 "ipv4hint",  "ech",      "ipv6hint",        "dohpath"};

std::string SvcKeyName(uint16_t key) {
  if (key < kSvcKeys.size()) return kSvcKeys[key];
  return "key" + std::to_string(key);
}

// SvcParams (RFC 9460 2.2): keys in rising order, each with its value in its own form.
bool SvcParams(Reader& in, std::string& text) {
  int lastKey = -1;
  while (!in.r.Empty()) {
    uint16_t key = 0, length = 0;
    std::span<const uint8_t> value;
    if (!in.U16(key) || !in.U16(length) || !in.Bytes(length, value)) return false;
    if (static_cast<int>(key) <= lastKey) return in.Fail("SvcParam keys out of order");
    lastKey = key;
    text += ' ';
    text += SvcKeyName(key);
    ByteReader v(value);
    switch (key) {
      case 0: {  // mandatory: a list of keys
        if (value.empty() || value.size() % 2 != 0) return in.Fail("mandatory SvcParam of odd length");
        text += '=';
        for (std::size_t i = 0; i < value.size() / 2; ++i) {
          uint16_t k = 0;
          (void)v.ReadU16(k);
          if (i != 0) text += ',';
          text += SvcKeyName(k);
        }
        break;
      }
      case 1: {  // alpn: a list of length-prefixed ids, shown as one quoted, comma-separated text
        if (value.empty()) return in.Fail("empty alpn SvcParam");
        std::string joined;
        while (!v.Empty()) {
          uint8_t n = 0;
          std::span<const uint8_t> id;
          if (!v.ReadU8(n) || n == 0 || !v.ReadBytes(n, id)) return in.Fail("alpn SvcParam runs past its value");
          const std::string piece = SvcQuoted(id, true);
          if (!joined.empty()) joined += ',';
          joined += piece.substr(1, piece.size() - 2);
        }
        text += "=\"" + joined + "\"";
        break;
      }
      case 2:  // no-default-alpn: no value
        if (!value.empty()) return in.Fail("no-default-alpn SvcParam with a value");
        break;
      case 3: {  // port
        uint16_t port = 0;
        if (value.size() != 2 || !v.ReadU16(port)) return in.Fail("port SvcParam not 2 bytes");
        text += '=' + std::to_string(port);
        break;
      }
      case 4:  // ipv4hint: addresses
      case 6: {  // ipv6hint
        const std::size_t size = key == 4 ? 4 : 16;
        if (value.empty() || value.size() % size != 0) return in.Fail(SvcKeyName(key) + " SvcParam of odd length");
        text += '=';
        for (std::size_t i = 0; i < value.size(); i += size) {
          if (i != 0) text += ',';
          if (key == 4)
            text += Ipv4(value.subspan(i, 4));
          else
            text += DnsIpv6Text(value.subspan(i).first<16>());
        }
        break;
      }
      case 5:  // ech: the config list in base64
        text += '=' + Base64(value);
        break;
      default:  // dohpath and every other key: the value as a quoted string
        text += '=' + SvcQuoted(value, false);
        break;
    }
  }
  return true;
}

bool Render(Reader& in, uint16_t type, std::string& text) {
  switch (type) {
    case kDnsTypeA: {
      std::span<const uint8_t> a;
      if (!in.Bytes(4, a)) return false;
      text = Ipv4(a);
      return true;
    }
    case kDnsTypeAaaa: {
      std::span<const uint8_t> a;
      if (!in.Bytes(16, a)) return false;
      text = DnsIpv6Text(a.first<16>());
      return true;
    }
    case kDnsTypeNs:
    case kDnsTypeMd:
    case kDnsTypeMf:
    case kDnsTypeCname:
    case kDnsTypeMb:
    case kDnsTypeMg:
    case kDnsTypeMr:
    case kDnsTypePtr:
    case kDnsTypeDname:
      return in.Name(text);
    case kDnsTypeSoa: {
      std::string mname, rname;
      uint32_t v[5] = {};
      if (!in.Name(mname) || !in.Name(rname)) return false;
      for (auto& field : v)
        if (!in.U32(field)) return false;
      text = mname + " " + rname;
      for (uint32_t field : v) text += " " + std::to_string(field);
      return true;
    }
    case kDnsTypeMinfo:
    case kDnsTypeRp: {  // two names
      std::string first, second;
      if (!in.Name(first) || !in.Name(second)) return false;
      text = first + " " + second;
      return true;
    }
    case kDnsTypeMx:
    case kDnsTypeAfsdb:
    case kDnsTypeRt: {  // PREFERENCE, a name
      uint16_t preference = 0;
      std::string name;
      if (!in.U16(preference) || !in.Name(name)) return false;
      text = std::to_string(preference) + " " + name;
      return true;
    }
    case kDnsTypeHinfo:
    case kDnsTypeTxt: {  // character-strings (HINFO exactly two)
      int count = 0;
      while (!in.r.Empty()) {
        std::string piece;
        if (!in.CharacterString(piece)) return false;
        if (count++ != 0) text += ' ';
        text += piece;
      }
      if (type == kDnsTypeHinfo && count != 2) return in.Fail("HINFO without two strings");
      if (count == 0) text = "\"\"";  // no string at all: shown as one empty string
      return true;
    }
    case kDnsTypeSrv: {  // PRIORITY WEIGHT PORT TARGET
      uint16_t priority = 0, weight = 0, port = 0;
      std::string target;
      if (!in.U16(priority) || !in.U16(weight) || !in.U16(port) || !in.Name(target)) return false;
      text = std::to_string(priority) + " " + std::to_string(weight) + " " + std::to_string(port) + " " + target;
      return true;
    }
    case kDnsTypeNaptr: {  // ORDER PREFERENCE FLAGS SERVICES REGEXP REPLACEMENT
      uint16_t order = 0, preference = 0;
      std::string flags, services, regexp, replacement;
      if (!in.U16(order) || !in.U16(preference) || !in.CharacterString(flags) || !in.CharacterString(services) ||
          !in.CharacterString(regexp) || !in.Name(replacement))
        return false;
      text = std::to_string(order) + " " + std::to_string(preference) + " " + flags + " " + services + " " + regexp +
             " " + replacement;
      return true;
    }
    case kDnsTypeDs:
    case kDnsTypeCds: {  // KEY TAG, ALGORITHM, DIGEST TYPE, DIGEST
      uint16_t tag = 0;
      uint8_t algorithm = 0, digestType = 0;
      if (!in.U16(tag) || !in.U8(algorithm) || !in.U8(digestType)) return false;
      const auto digest = in.Rest();
      if (digest.empty()) return in.Fail("DS without a digest");
      text = std::to_string(tag) + " " + std::to_string(algorithm) + " " + std::to_string(digestType) + " " +
             Words(Hex(digest));
      return true;
    }
    case kDnsTypeDnskey:
    case kDnsTypeCdnskey: {  // FLAGS, PROTOCOL, ALGORITHM, PUBLIC KEY
      uint16_t flags = 0;
      uint8_t protocol = 0, algorithm = 0;
      if (!in.U16(flags) || !in.U8(protocol) || !in.U8(algorithm)) return false;
      const auto key = in.Rest();
      text = std::to_string(flags) + " " + std::to_string(protocol) + " " + std::to_string(algorithm);
      if (!key.empty()) text += " " + Words(Base64(key));
      return true;
    }
    case kDnsTypeRrsig: {  // TYPE COVERED, ALGORITHM, LABELS, ORIGINAL TTL, EXPIRATION, INCEPTION, KEY TAG, SIGNER, SIGNATURE
      uint16_t covered = 0, tag = 0;
      uint8_t algorithm = 0, labels = 0;
      uint32_t ttl = 0, expiration = 0, inception = 0;
      std::string signer;
      if (!in.U16(covered) || !in.U8(algorithm) || !in.U8(labels) || !in.U32(ttl) || !in.U32(expiration) ||
          !in.U32(inception) || !in.U16(tag) || !in.Name(signer))
        return false;
      const auto signature = in.Rest();
      if (signature.empty()) return in.Fail("RRSIG without a signature");
      text = DnsRecordTypeName(covered) + " " + std::to_string(algorithm) + " " + std::to_string(labels) + " " +
             std::to_string(ttl) + " " + SignatureTime(expiration) + " " + SignatureTime(inception) + " " +
             std::to_string(tag) + " " + signer + " " + Words(Base64(signature));
      return true;
    }
    case kDnsTypeNsec: {  // NEXT DOMAIN NAME, TYPE BIT MAPS
      if (!in.Name(text)) return false;
      return TypeBitmap(in, text);
    }
    case kDnsTypeNsec3:
    case kDnsTypeNsec3Param: {  // HASH ALG, FLAGS, ITERATIONS, SALT (, NEXT HASHED OWNER, TYPE BIT MAPS)
      uint8_t algorithm = 0, flags = 0, saltLength = 0;
      uint16_t iterations = 0;
      std::span<const uint8_t> salt;
      if (!in.U8(algorithm) || !in.U8(flags) || !in.U16(iterations) || !in.U8(saltLength) ||
          !in.Bytes(saltLength, salt))
        return false;
      text = std::to_string(algorithm) + " " + std::to_string(flags) + " " + std::to_string(iterations) + " " +
             (salt.empty() ? std::string("-") : Hex(salt));
      if (type == kDnsTypeNsec3Param) return true;
      uint8_t hashLength = 0;
      std::span<const uint8_t> hash;
      if (!in.U8(hashLength) || hashLength == 0 || !in.Bytes(hashLength, hash))
        return in.Fail("NSEC3 next hashed owner missing");
      text += " " + Base32Hex(hash);
      return TypeBitmap(in, text);
    }
    case kDnsTypeSshfp: {  // ALGORITHM, FP TYPE, FINGERPRINT
      uint8_t algorithm = 0, fpType = 0;
      if (!in.U8(algorithm) || !in.U8(fpType)) return false;
      const auto fingerprint = in.Rest();
      if (fingerprint.empty()) return in.Fail("SSHFP without a fingerprint");
      text = std::to_string(algorithm) + " " + std::to_string(fpType) + " " + Words(Hex(fingerprint));
      return true;
    }
    case kDnsTypeTlsa: {  // CERT USAGE, SELECTOR, MATCHING TYPE, CERTIFICATE ASSOCIATION DATA
      uint8_t usage = 0, selector = 0, matching = 0;
      if (!in.U8(usage) || !in.U8(selector) || !in.U8(matching)) return false;
      const auto association = in.Rest();
      if (association.empty()) return in.Fail("TLSA without association data");
      text = std::to_string(usage) + " " + std::to_string(selector) + " " + std::to_string(matching) + " " +
             Words(Hex(association));
      return true;
    }
    case kDnsTypeSvcb:
    case kDnsTypeHttps: {  // SvcPriority, TargetName, SvcParams
      uint16_t priority = 0;
      std::string target;
      if (!in.U16(priority) || !in.Name(target)) return false;
      text = std::to_string(priority) + " " + target;
      return SvcParams(in, text);
    }
    case kDnsTypeCaa: {  // FLAGS, TAG LENGTH, TAG, VALUE
      uint8_t flags = 0, tagLength = 0;
      std::string tag;
      if (!in.U8(flags) || !in.U8(tagLength) || tagLength == 0 || !in.r.ReadString(tagLength, tag))
        return in.Fail("CAA tag missing or runs past the record");
      for (char c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c))) return in.Fail("CAA tag is not letters and digits");
      const auto value = in.Rest();
      text = std::to_string(flags) + " " + tag + " " +
             DnsQuotedString(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
      return true;
    }
    case kDnsTypeOpt: {  // options as the pseudo-section shows them, "; "-separated on one line
      while (!in.r.Empty()) {
        uint16_t code = 0, length = 0;
        std::span<const uint8_t> data;
        if (!in.U16(code) || !in.U16(length) || !in.Bytes(length, data)) return false;
        if (!text.empty()) text += "; ";
        text += "OPT=" + std::to_string(code) + ": " + LowerHex(data);
      }
      return true;
    }
    default:
      text = DnsGenericData(in.Rest());
      return true;
  }
}

}  // namespace

bool DnsHasPresentation(uint16_t type) {
  switch (type) {
    case kDnsTypeA: case kDnsTypeNs: case kDnsTypeMd: case kDnsTypeMf: case kDnsTypeCname: case kDnsTypeSoa:
    case kDnsTypeMb: case kDnsTypeMg: case kDnsTypeMr: case kDnsTypePtr: case kDnsTypeHinfo: case kDnsTypeMinfo:
    case kDnsTypeMx: case kDnsTypeTxt: case kDnsTypeRp: case kDnsTypeAfsdb: case kDnsTypeRt: case kDnsTypeAaaa:
    case kDnsTypeSrv: case kDnsTypeNaptr: case kDnsTypeDname: case kDnsTypeOpt: case kDnsTypeDs:
    case kDnsTypeSshfp: case kDnsTypeRrsig: case kDnsTypeNsec: case kDnsTypeDnskey: case kDnsTypeNsec3:
    case kDnsTypeNsec3Param: case kDnsTypeTlsa: case kDnsTypeCds: case kDnsTypeCdnskey: case kDnsTypeSvcb:
    case kDnsTypeHttps: case kDnsTypeCaa:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> DnsRdataText(DnsMessage message, std::size_t data, std::size_t length, uint16_t type,
                                        std::string* problem) {
  Reader in{message, {}, {}};
  if (data > message.size() || length > message.size() - data) {
    if (problem != nullptr) *problem = "record data runs past the end";
    return std::nullopt;
  }
  in.r = ByteReader(message.subspan(data, length));
  std::string text;
  bool ok = Render(in, type, text);
  if (ok && !in.r.Empty()) ok = in.Fail(std::to_string(in.r.Remaining()) + " bytes left over in the " +
                                        DnsRecordTypeName(type) + " record");
  if (!ok) {
    if (problem != nullptr) *problem = in.problem.empty() ? "record data cannot be read" : in.problem;
    return std::nullopt;
  }
  return text;
}

std::string DnsForEachRecord(DnsMessage message, const std::function<void(const DnsRecordText&)>& each) {
  ByteReader header(message);
  uint16_t counts[6] = {};
  for (auto& c : counts)
    if (!header.ReadU16(c)) return "reply shorter than a header";
  auto first = dns_first_answer(message);
  if (!first) return "question runs past the end";
  std::size_t at = *first;
  static constexpr const char* kSections[] = {"answer", "authority", "additional"};
  for (int s = 0; s < 3; ++s) {
    for (unsigned i = 0; i < counts[3 + s]; ++i) {
      DnsRecordText record;
      record.section = kSections[s];
      std::string why;
      if (!dns_expand_name(message, at, record.name, &why)) return why;
      if (record.name.empty()) record.name = ".";
      auto fixed = dns_skip_name(message, at);
      ByteReader r(message);
      uint16_t length = 0;
      if (!fixed || !r.Seek(*fixed) || !r.ReadU16(record.type) || !r.ReadU16(record.rclass) ||
          !r.ReadU32(record.ttl) || !r.ReadU16(length))
        return "record runs past the end";
      const std::size_t data = r.Position();
      if (!r.Skip(length)) return "record data runs past the end";
      auto text = DnsRdataText(message, data, length, record.type, &why);
      if (!text) return why;
      record.data = std::move(*text);
      each(record);
      at = r.Position();
    }
  }
  return {};
}

std::string DnsIpv6Text(std::span<const uint8_t, 16> address) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, address.data(), text, sizeof text);
  return text;
}

std::optional<DnsEdns> DnsParseEdns(uint16_t rclass, uint32_t ttl, std::span<const uint8_t> data) {
  DnsEdns edns;
  edns.udpSize = rclass;
  edns.extendedRcode = static_cast<uint8_t>(ttl >> 24);
  edns.version = static_cast<uint8_t>(ttl >> 16);
  edns.flags = static_cast<uint16_t>(ttl);
  ByteReader r(data);
  while (!r.Empty()) {
    uint16_t code = 0, length = 0;
    std::span<const uint8_t> value;
    if (!r.ReadU16(code) || !r.ReadU16(length) || !r.ReadBytes(length, value)) return std::nullopt;
    edns.options.push_back({code, std::vector<uint8_t>(value.begin(), value.end())});
  }
  return edns;
}

std::vector<std::string> DnsEdnsLines(const DnsEdns& edns) {
  std::vector<std::string> lines;
  std::string head = "EDNS: version: " + std::to_string(edns.version) + ", flags:";
  if (edns.flags & kDnsEdnsFlagDo) head += " do";
  // Flags without a name are shown as dig shows them: the remaining bits in hex.
  if (const unsigned rest = edns.flags & ~kDnsEdnsFlagDo; rest != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " MBZ: 0x%04x", rest);
    head += ";";
    head += hex;
  }
  head += "; udp: " + std::to_string(edns.udpSize);
  lines.push_back(head);
  for (const auto& option : edns.options) {
    const std::span<const uint8_t> value(option.data);
    switch (option.code) {
      case 3: {  // NSID: hex, and the text when it is printable
        std::string line = "NSID: " + LowerHex(value);
        bool printable = !value.empty();
        for (uint8_t b : value) printable = printable && b >= 0x20 && b < 0x7F;
        if (printable) line += " (\"" + std::string(value.begin(), value.end()) + "\")";
        lines.push_back(line);
        break;
      }
      case 10:  // COOKIE: client cookie, then the server's
        lines.push_back("COOKIE: " + LowerHex(value));
        break;
      case 15: {  // Extended DNS Error: INFO-CODE, then text
        ByteReader r(value);
        uint16_t info = 0;
        std::string line = "EDE: ";
        if (r.ReadU16(info)) {
          line += std::to_string(info);
          if (!r.Empty()) line += " (" + DnsQuotedString(std::string(r.Rest().begin(), r.Rest().end())) + ")";
        } else {
          line += LowerHex(value);
        }
        lines.push_back(line);
        break;
      }
      default:
        lines.push_back("OPT=" + std::to_string(option.code) + ": " + LowerHex(value));
        break;
    }
  }
  return lines;
}

}  // namespace tralbex
