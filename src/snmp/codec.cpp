#include "snmp/codec.h"

#include <cstdio>

#include "net/ber.h"
#include "net/settings.h"
#include "net/string_util.h"
#include "net/text_ids.h"
#include "net/texts.h"
#include "snmp/mib.h"

namespace tralbex {

const char* const kSysInfoObjects[6] = {
    "1.3.6.1.2.1.1.5",  // sysName
    "1.3.6.1.2.1.1.1",  // sysDescr
    "1.3.6.1.2.1.1.4",  // sysContact
    "1.3.6.1.2.1.1.6",  // sysLocation
    "1.3.6.1.2.1.1.2",  // sysObjectID
    "1.3.6.1.2.1.1.3",  // sysUpTime
};

bool IsSysInfo(std::string_view object) {
  constexpr std::string_view kSysInfo = "*sysInfo";
  return EqualsNoCase(object, kSysInfo);
}

// --- Requests ----------------------------------------------------------------------------------------------

namespace {

void AppendBase128(std::vector<uint8_t>& out, uint64_t value) {
  uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value);
  while (n > 1) out.push_back(static_cast<uint8_t>(0x80 | groups[--n]));
  out.push_back(groups[0]);
}

// One arc: the decimal number at the start (non-digits give 0); false beyond 32 bits.
bool ReadArc(std::string_view text, uint32_t& arc) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT32_MAX) return false;
  }
  arc = static_cast<uint32_t>(value);
  return true;
}

// One binding: the identifier and a NULL value.
bool AppendBinding(BerWriter& w, std::string_view objectId) {
  std::vector<uint8_t> oid;
  if (!EncodeObjectId(objectId, oid)) return false;
  return w.Begin(kTagSequence) && w.Primitive(kTagOid, oid) && w.Null() && w.End();
}

}  // namespace

bool EncodeObjectId(std::string_view dotted, std::vector<uint8_t>& out) {
  if (dotted.size() > kSnmpMaxOidText) return false;
  std::vector<uint32_t> arcs;
  std::string_view rest = dotted;
  while (!rest.empty()) {
    uint32_t arc = 0;
    if (!ReadArc(rest, arc)) return false;
    arcs.push_back(arc);
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);  // a "." with nothing after it ends the text
  }
  if (arcs.size() < 2 || arcs[0] == 0 || dotted.find('.') == std::string_view::npos) return false;
  AppendBase128(out, uint64_t{arcs[0]} * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) AppendBase128(out, arcs[i]);
  return true;
}

int BuildSnmpRequest(std::vector<uint8_t>& out, std::string_view objectId, std::string_view community,
                     bool getNext, const SnmpRequestOptions& options) {
  out.clear();
  const bool sysInfo = IsSysInfo(objectId);
  uint8_t pdu = getNext ? kPduGetNext : kPduGet;
  if (sysInfo) pdu = kPduGetNext;
  if (!sysInfo && options.bulk) pdu = kPduGetBulk;

  // Lengths are written in their shortest definite form, long form where the content needs it.
  BerWriter w(BerWriter::LengthForm::kShortest, kSnmpMaxDatagram);
  w.Begin(kTagSequence);
  w.Integer(static_cast<int64_t>(options.version));
  w.OctetString(community);
  w.Begin(pdu);
  w.Integer(options.requestId);
  w.Integer(0);  // error-status; non-repeaters for GetBulk
  w.Integer(pdu == kPduGetBulk ? options.maxRepetitions : 0);
  w.Begin(kTagSequence);
  if (sysInfo) {
    for (const char* member : kSysInfoObjects) AppendBinding(w, member);
  } else if (!AppendBinding(w, objectId)) {
    return -1;
  }
  w.End();
  w.End();
  w.End();
  if (!w.Ok() || w.OpenCount() != 0) return -1;
  out = w.Take();
  return static_cast<int>(out.size());
}

// --- Reading -----------------------------------------------------------------------------------------------

std::optional<std::size_t> ReadTlvHeader(std::span<const uint8_t> data, uint8_t& tag, std::size_t& length,
                                         bool strictEnd) {
  std::size_t at = 0;
  // Each octet read must leave another behind it; the last one read may end the input only when the
  // caller allows an element without content there.
  auto take = [&](uint8_t& octet, bool last) {
    if (at >= data.size()) return false;
    octet = data[at++];
    return at < data.size() || (last && !strictEnd);
  };
  uint8_t first = 0;
  if (!take(tag, false)) return std::nullopt;
  if (!take(first, true)) return std::nullopt;
  if (first < 0x80) {
    length = first;
    if (at == data.size() && length != 0) return std::nullopt;
    return at;
  }
  const int count = first & 0x7F;
  if (count == 0 || count > kSnmpMaxLengthOctets) return std::nullopt;
  std::size_t value = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t octet = 0;
    if (!take(octet, i == count - 1)) return std::nullopt;
    value = (value << 8) | octet;
  }
  if (at == data.size() && value != 0) return std::nullopt;
  length = value;
  return at;
}

std::string DecodeObjectId(std::span<const uint8_t> content) {
  std::string text;
  if (content.empty()) return text;
  const uint8_t b = content[0];
  if (b == 0) {
    text = "0.0";
  } else {
    text = std::to_string(b / 40) + "." + std::to_string(b % 40);
  }
  std::size_t arcs = 2;
  uint32_t value = 0;
  bool pending = false;
  for (std::size_t i = 1; i < content.size() && arcs < kSnmpMaxArcs; ++i) {
    value = (value << 7) | (content[i] & 0x7F);
    pending = true;
    if (!(content[i] & 0x80)) {
      text += '.';
      text += std::to_string(value);
      value = 0;
      pending = false;
      ++arcs;
    }
  }
  // A last sub-identifier without its final octet still shows what it has.
  if (pending && arcs < kSnmpMaxArcs) {
    text += '.';
    text += std::to_string(value);
  }
  return text;
}

namespace {

uint32_t Accumulate(std::span<const uint8_t> content) {
  uint32_t value = 0;
  for (uint8_t b : content) value = (value << 8) | b;  // no sign extension; longer values keep the low 32 bits
  return value;
}

// The formatter's state over one reply.
class Formatter {
 public:
  Formatter(const CMibTable& mib, const SettingsStore* settings, SnmpTextLayout layout, SnmpFormatted& result)
      : mib_(mib), settings_(settings), lineBreaksAsText_(layout == SnmpTextLayout::kLines), r_(result) {}

  void Run(std::span<const uint8_t> data) {
    std::vector<std::size_t> ends;  // where each open constructed element ends
    std::size_t at = 0;
    while (at < data.size() && !r_.cut) {
      while (!ends.empty() && at >= ends.back()) ends.pop_back();
      uint8_t tag = 0;
      std::size_t length = 0;
      const auto rest = data.subspan(at);
      const auto header = ReadTlvHeader(rest, tag, length, false);
      if (!header) {
        if (r_.problem.empty()) r_.problem = "truncated element header";
        return;
      }
      // A zero-length element that ends the datagram (a final NULL) ends the walk, as the classic
      // reader did; the exceptions of version 2c are still shown.
      if (*header == rest.size() && tag == kTagNull) return;
      const std::size_t limit = ends.empty() ? data.size() : ends.back();
      if (at + *header > limit) {
        if (r_.problem.empty()) r_.problem = "element header past the end of its parent";
        return;
      }
      if (length > limit - at - *header) {
        if (r_.problem.empty())
          r_.problem = length > data.size() - at - *header ? "length past the end of the reply"
                                                           : "length past the end of its parent";
        // What is there is still shown: a constructed element is walked as far as its parent goes, a
        // value cut short shows its octets and ends the walk.
        length = limit - at - *header;
        if (!(tag & 0x20)) {
          Element(tag, data.subspan(at + *header, length), false);
          return;
        }
      }
      const auto content = data.subspan(at + *header, length);
      const bool endsInput = at + *header + length == data.size();
      const bool constructed = (tag & 0x20) != 0;
      Element(tag, content, endsInput);
      if (constructed) {
        if (static_cast<int>(ends.size()) >= kSnmpMaxDepth) {
          r_.problem = "nested too deep";
          return;
        }
        ends.push_back(at + *header + length);
        at += *header;
      } else {
        at += *header + length;
      }
    }
  }

 private:
  void Write(std::string_view s) {
    if (r_.cut) return;
    if (r_.text.size() + s.size() > kSnmpMaxText) {
      r_.text.append(s.substr(0, kSnmpMaxText - r_.text.size()));
      r_.cut = true;
      return;
    }
    r_.text.append(s);
  }
  void WriteF(const char* format, unsigned long long v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, v);
    Write(buffer);
  }
  void Hex(std::span<const uint8_t> content, const char* format) {
    for (uint8_t b : content) WriteF(format, b);
  }

  void Element(uint8_t tag, std::span<const uint8_t> content, bool endsInput) {
    switch (tag) {
      case kTagInteger:
      case kTagCounter:
      case kTagGauge:
        WriteF("=%llu", Accumulate(content));
        return;
      case kTagNull:
        if (count_) Write("=NULL");
        return;
      case kTagOid:
        Oid(content);
        return;
      case kTagIpAddress: {
        Write("=");
        for (std::size_t i = 0; i < content.size(); ++i) WriteF(i ? ".%llu" : "%llu", content[i]);
        return;
      }
      case kTagTimeTicks:
        Ticks(Accumulate(content));
        return;
      case kTagOpaque:
        Write(" Opaq:");
        Hex(content, "%02llX");
        return;
      case kTagCounter64: {
        unsigned long long v = 0;
        for (uint8_t b : content) v = (v << 8) | b;
        WriteF("=%llu", v);
        return;
      }
      case kTagNoSuchObject:
        Write("=noSuchObject");
        return;
      case kTagNoSuchInstance:
        Write("=noSuchInstance");
        return;
      case kTagEndOfMibView:
        Write("=endOfMibView");
        return;
      case kPduGet:
      case kPduGetNext:
      case kPduResponse:
      case kPduSet:
        // The PDU starts: version and community written so far are dropped.
        r_.text.clear();
        return;
      case kPduTrap:
        Trap(content);
        return;
      default:
        break;
    }
    const uint8_t low = tag & 0x1F;
    if (tag == kTagSequence || low == 0x10) {
      count_ = 0;  // a new binding starts
      return;
    }
    if (tag == kTagOctetString || low == 0x12 || low == 0x13 || low == 0x14 || low == 0x15 || low == 0x1A ||
        low == 0x1B || low == 0x1C) {
      String(content);
      if (!endsInput) Write("\r\n");
      return;
    }
    char head[40];
    std::snprintf(head, sizeof head, " UNK(%u-%zu):", tag, content.size());
    Write(head);
    Hex(content, "%02llX");
  }

  void Oid(std::span<const uint8_t> content) {
    if (count_ == 0) {
      // Only the header fields (request-id, error-status, error-index) were written: they go.
      if (!r_.text.empty() && r_.text[0] == '=') r_.text.clear();
    } else {
      Write("=");
    }
    ++count_;
    std::string dotted = DecodeObjectId(content);
    Write(mib_.DisplayName(dotted));
    r_.oids.push_back(std::move(dotted));
  }

  void String(std::span<const uint8_t> content) {
    std::string s;
    s.reserve(content.size());
    std::size_t i = 0;
    for (; i < content.size(); ++i) {
      const uint8_t b = content[i];
      if ((b >= 0x20 && b <= 0x7E) || (lineBreaksAsText_ && (b == '\r' || b == '\n'))) {
        s += static_cast<char>(b);
      } else {
        break;
      }
    }
    // From the first octet that is not text on, the rest shows in hex.
    for (; i < content.size(); ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", content[i]);
      s += hex;
    }
    Write("=");
    if (s.find(' ') != std::string::npos) {
      Write("\"");
      Write(s);
      Write("\"");
    } else {
      Write(s);
    }
  }

  void Ticks(uint32_t ticks) {
    if (ticks == 0 || (ticks & 0x80000000u)) {
      WriteF("=%llu", count_ ? 0 : ticks);
      return;
    }
    const unsigned seconds = ticks / 100;
    const unsigned days = seconds / 86400;
    const unsigned rest = seconds % 86400;
    Write(count_ ? "=" : "=\"");
    if (days >= 1) {
      if (count_) Write("\"");
      if (days == 1) {
        Write("1 day ");
      } else {
        WriteF("%llu days ", days);
      }
    }
    char hms[32];
    std::snprintf(hms, sizeof hms, "%02u:%02u:%02u", rest / 3600, (rest / 60) % 60, rest % 60);
    Write(hms);
    if (days >= 1) Write("\"");
  }

  void Trap(std::span<const uint8_t> content) {
    // The generic trap is the first INTEGER of the PDU, the specific trap an INTEGER right after it.
    std::optional<uint32_t> generic, specific;
    std::size_t at = 0;
    while (at + 2 <= content.size()) {
      const uint8_t tag = content[at];
      const std::size_t length = content[at + 1];
      if (length >= 0x80 || at + 2 + length > content.size()) break;
      const auto value = content.subspan(at + 2, length);
      if (tag == kTagInteger) {
        generic = Accumulate(value);
        const std::size_t next = at + 2 + length;
        if (next + 2 <= content.size() && content[next] == kTagInteger && content[next + 1] < 0x80 &&
            next + 2 + content[next + 1] <= content.size())
          specific = Accumulate(content.subspan(next + 2, content[next + 1]));
        break;
      }
      at += (tag & 0x20) ? 2 : 2 + length;
    }
    const uint32_t g = generic.value_or(0), s = specific.value_or(0);
    std::string name = "unk";
    if (settings_) {
      char key[32];
      std::snprintf(key, sizeof key, "%u.%u", g, s);
      name = settings_->ReadTextSetting("SNMP\\Trap", key, "unk");
      if (name == "unk") {
        std::snprintf(key, sizeof key, "%u", g);
        name = settings_->ReadTextSetting("SNMP\\Trap", key, "unk");
      }
    }
    if (r_.text.rfind("Trap", 0) != 0) {
      char numbers[40];
      std::snprintf(numbers, sizeof numbers, "Trap(%u.%u):", g, s);
      r_.text = name == "unk" ? std::string(numbers) : "Trap(" + name + "):";
    } else if (name != "unk") {
      Write("Trap(" + name + "):");
    }
  }

  const CMibTable& mib_;
  const SettingsStore* settings_;
  bool lineBreaksAsText_;
  SnmpFormatted& r_;
  int count_ = 0;  // identifiers seen since the last SEQUENCE
};

}  // namespace

SnmpFormatted FormatSnmpMessage(std::span<const uint8_t> data, const CMibTable* mib, const SettingsStore* settings,
                                SnmpTextLayout layout) {
  SnmpFormatted result;
  Formatter(mib ? *mib : ProcessMib(), settings, layout, result)
      .Run(data.subspan(0, std::min(data.size(), kSnmpMaxDatagram)));
  return result;
}

std::string SnmpProblemLine(const SnmpFormatted& formatted) {
  std::string line;
  if (formatted.cut) line += FormatText(text_id::kSnmpCut, {Arg(static_cast<unsigned long>(kSnmpMaxText))});
  if (!formatted.problem.empty()) line += FormatText(text_id::kSnmpMalformed, {Arg(formatted.problem)});
  return line;
}

// --- Checked parse -----------------------------------------------------------------------------------------

namespace {

bool Fail(std::string& problem, const char* what, const BerReader& r) {
  problem = std::string(what) + " (" + BerErrorText(r.Error()) + ")";
  return false;
}

}  // namespace

bool ParseSnmpReply(std::span<const uint8_t> data, SnmpReply& reply, std::string& problem) {
  reply = SnmpReply{};
  BerReader top(data, kSnmpMaxDepth), message, pdu, list;
  if (!top.ReadConstructed(kTagSequence, message)) return Fail(problem, "no message sequence", top);
  int64_t value = 0;
  if (!message.ReadInteger(value)) return Fail(problem, "no version", message);
  reply.version = static_cast<int>(value);
  std::string community;
  if (!message.ReadOctetString(community)) return Fail(problem, "no community", message);
  BerTlv pduTlv;
  if (!message.Next(pduTlv)) return Fail(problem, "no PDU", message);
  if ((pduTlv.tag & 0xE0) != 0xA0) return problem = "no PDU", false;
  if (!message.Enter(pduTlv, pdu)) return Fail(problem, "no PDU", message);
  reply.pdu = pduTlv.tag;
  if (!pdu.ReadInteger(value)) return Fail(problem, "no request-id", pdu);
  reply.requestId = static_cast<uint32_t>(value);
  reply.requestIdRead = true;
  if (!pdu.ReadInteger(value)) return Fail(problem, "no error status", pdu);
  reply.errorStatus = static_cast<uint32_t>(value);
  if (!pdu.ReadInteger(value)) return Fail(problem, "no error index", pdu);
  reply.errorIndex = static_cast<uint32_t>(value);
  if (!pdu.ReadConstructed(kTagSequence, list)) return Fail(problem, "no variable bindings", pdu);
  while (!list.AtEnd()) {
    BerTlv binding, name, valueTlv;
    BerReader fields;
    if (!list.Expect(kTagSequence, binding) || !list.Enter(binding, fields))
      return Fail(problem, "bad variable binding", list);
    std::vector<uint32_t> arcs;
    if (!fields.Expect(kTagOid, name)) return Fail(problem, "bad variable binding", fields);
    if (!fields.Next(valueTlv)) return Fail(problem, "bad variable binding", fields);
    reply.bindings.push_back({DecodeObjectId(name.value), valueTlv.tag, binding.whole});
  }
  return true;
}

int CompareOids(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    if (a.empty()) return -1;
    if (b.empty()) return 1;
    uint64_t x = 0, y = 0;
    std::size_t i = 0, j = 0;
    for (; i < a.size() && a[i] != '.'; ++i) x = a[i] >= '0' && a[i] <= '9' ? std::min<uint64_t>(x * 10 + (a[i] - '0'), UINT64_MAX / 20) : x;
    for (; j < b.size() && b[j] != '.'; ++j) y = b[j] >= '0' && b[j] <= '9' ? std::min<uint64_t>(y * 10 + (b[j] - '0'), UINT64_MAX / 20) : y;
    if (x != y) return x < y ? -1 : 1;
    a.remove_prefix(std::min(a.size(), i + 1));
    b.remove_prefix(std::min(b.size(), j + 1));
  }
  return 0;
}

bool OidInSubtree(std::string_view oid, std::string_view base) {
  if (oid.size() < base.size() || oid.compare(0, base.size(), base) != 0) return false;
  return oid.size() == base.size() || oid[base.size()] == '.' || (!base.empty() && base.back() == '.');
}

}  // namespace tralbex
