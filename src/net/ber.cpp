#include "net/ber.h"

namespace tralbex {

const char* BerErrorText(BerError error) {
  switch (error) {
    case BerError::kNone: return "no error";
    case BerError::kTruncated: return "element longer than the data";
    case BerError::kIndefiniteLength: return "indefinite length";
    case BerError::kBadLength: return "bad length field";
    case BerError::kHighTagNumber: return "multi-octet tag";
    case BerError::kTooDeep: return "nesting too deep";
    case BerError::kUnexpectedTag: return "unexpected element";
    case BerError::kBadValue: return "bad element value";
  }
  return "bad element";
}

// --- reader -----------------------------------------------------------------------------------------

bool BerReader::PeekTag(uint8_t& tag) const {
  if (AtEnd()) return false;
  tag = data_[pos_];
  return true;
}

bool BerReader::Next(BerTlv& out) {
  std::size_t pos = pos_;
  const std::size_t size = data_.size();
  if (pos >= size) return Fail(BerError::kTruncated);
  const uint8_t tag = data_[pos++];
  if ((tag & 0x1F) == 0x1F) return Fail(BerError::kHighTagNumber);
  if (pos >= size) return Fail(BerError::kTruncated);
  const uint8_t first = data_[pos++];
  std::size_t length = 0;
  if (first == 0x80) return Fail(BerError::kIndefiniteLength);
  if (first & 0x80) {
    const int count = first & 0x7F;
    if (count > kBerMaxLengthOctets) return Fail(BerError::kBadLength);
    if (size - pos < static_cast<std::size_t>(count)) return Fail(BerError::kTruncated);
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | data_[pos++];
    length = value;
  } else {
    length = first;
  }
  if (length > size - pos) return Fail(BerError::kTruncated);
  out.tag = tag;
  out.value = data_.subspan(pos, length);
  out.whole = data_.subspan(pos_, pos + length - pos_);
  pos_ = pos + length;
  return true;
}

bool BerReader::Expect(uint8_t tag, BerTlv& out) {
  uint8_t next = 0;
  if (!PeekTag(next)) return Fail(BerError::kTruncated);
  if (next != tag) return Fail(BerError::kUnexpectedTag);
  return Next(out);
}

bool BerReader::Enter(const BerTlv& tlv, BerReader& inner) {
  if (depth_ + 1 > maxDepth_) return Fail(BerError::kTooDeep);
  inner = BerReader(tlv.value, maxDepth_);
  inner.depth_ = depth_ + 1;
  return true;
}

bool BerReader::ReadConstructed(uint8_t tag, BerReader& inner) {
  const std::size_t at = pos_;
  BerTlv tlv;
  if (!Expect(tag, tlv)) return false;
  if (!tlv.Constructed()) {
    pos_ = at;
    return Fail(BerError::kUnexpectedTag);
  }
  if (!Enter(tlv, inner)) {
    pos_ = at;
    return false;
  }
  return true;
}

bool BerDecodeInteger(std::span<const uint8_t> content, int64_t& value) {
  if (content.empty() || content.size() > 8) return false;
  uint64_t accumulator = (content[0] & 0x80) ? ~uint64_t{0} : 0;
  for (uint8_t octet : content) accumulator = (accumulator << 8) | octet;
  value = static_cast<int64_t>(accumulator);
  return true;
}

bool BerDecodeObjectIdentifier(std::span<const uint8_t> content, std::vector<uint32_t>& arcs) {
  arcs.clear();
  if (content.empty()) return false;
  uint64_t arc = 0;
  bool inArc = false;
  bool first = true;
  for (uint8_t octet : content) {
    if (!inArc && octet == 0x80) return false;  // leading zero group: not the shortest form
    arc = (arc << 7) | (octet & 0x7F);
    if (arc > 0xFFFFFFFFull + 80) return false;
    inArc = true;
    if (octet & 0x80) continue;
    if (first) {
      const uint32_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      arcs.push_back(top);
      const uint64_t second = arc - 40ull * top;
      if (second > 0xFFFFFFFFull) return false;
      arcs.push_back(static_cast<uint32_t>(second));
      first = false;
    } else {
      if (arc > 0xFFFFFFFFull) return false;
      arcs.push_back(static_cast<uint32_t>(arc));
    }
    arc = 0;
    inArc = false;
  }
  return !inArc;  // the last octet must end an arc
}

bool BerReader::ReadInteger(int64_t& value, uint8_t tag) {
  const std::size_t at = pos_;
  BerTlv tlv;
  if (!Expect(tag, tlv)) return false;
  if (!BerDecodeInteger(tlv.value, value)) {
    pos_ = at;
    return Fail(BerError::kBadValue);
  }
  return true;
}

bool BerReader::ReadUnsigned(uint64_t& value, uint8_t tag) {
  const std::size_t at = pos_;
  BerTlv tlv;
  if (!Expect(tag, tlv)) return false;
  std::span<const uint8_t> content = tlv.value;
  // One leading zero octet keeps a value with its top bit set non-negative.
  if (content.size() == 9 && content[0] == 0) content = content.subspan(1);
  if (content.empty() || content.size() > 8) {
    pos_ = at;
    return Fail(BerError::kBadValue);
  }
  uint64_t accumulator = 0;
  for (uint8_t octet : content) accumulator = (accumulator << 8) | octet;
  value = accumulator;
  return true;
}

bool BerReader::ReadBoolean(bool& value, uint8_t tag) {
  const std::size_t at = pos_;
  BerTlv tlv;
  if (!Expect(tag, tlv)) return false;
  if (tlv.value.size() != 1) {
    pos_ = at;
    return Fail(BerError::kBadValue);
  }
  value = tlv.value[0] != 0;
  return true;
}

bool BerReader::ReadOctetString(std::string& value, uint8_t tag) {
  BerTlv tlv;
  if (!Expect(tag, tlv)) return false;
  value.assign(reinterpret_cast<const char*>(tlv.value.data()), tlv.value.size());
  return true;
}

bool BerReader::ReadNull(uint8_t tag) {
  const std::size_t at = pos_;
  BerTlv tlv;
  if (!Expect(tag, tlv)) return false;
  if (!tlv.value.empty()) {
    pos_ = at;
    return Fail(BerError::kBadValue);
  }
  return true;
}

bool BerReader::ReadObjectIdentifier(std::vector<uint32_t>& arcs, uint8_t tag) {
  const std::size_t at = pos_;
  BerTlv tlv;
  if (!Expect(tag, tlv)) return false;
  if (!BerDecodeObjectIdentifier(tlv.value, arcs)) {
    pos_ = at;
    return Fail(BerError::kBadValue);
  }
  return true;
}

// --- writer -----------------------------------------------------------------------------------------

void BerWriter::Clear() {
  out_.clear();
  open_.clear();
  ok_ = true;
}

bool BerWriter::Room(std::size_t n) {
  if (!ok_) return false;
  if (n > maxLength_ || out_.size() > maxLength_ - n) ok_ = false;
  return ok_;
}

void BerWriter::PutLength(std::size_t length) {
  if (length < 0x80) {
    out_.push_back(static_cast<uint8_t>(length));
    return;
  }
  uint8_t octets[8];
  int count = 0;
  for (std::size_t rest = length; rest; rest >>= 8) octets[count++] = static_cast<uint8_t>(rest);
  out_.push_back(static_cast<uint8_t>(0x80 | count));
  while (count) out_.push_back(octets[--count]);
}

bool BerWriter::Primitive(uint8_t tag, std::span<const uint8_t> content) {
  if (!Room(content.size() + 6)) return false;
  out_.push_back(tag);
  PutLength(content.size());
  out_.insert(out_.end(), content.begin(), content.end());
  return true;
}

bool BerWriter::Raw(std::span<const uint8_t> bytes) {
  if (!Room(bytes.size())) return false;
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return true;
}

bool BerWriter::Integer(int64_t value, uint8_t tag) {
  uint8_t octets[8];
  for (int i = 0; i < 8; ++i) octets[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (56 - 8 * i));
  int first = 0;
  while (first < 7 && ((octets[first] == 0x00 && !(octets[first + 1] & 0x80)) ||
                       (octets[first] == 0xFF && (octets[first + 1] & 0x80))))
    ++first;
  return Primitive(tag, std::span<const uint8_t>(octets + first, static_cast<std::size_t>(8 - first)));
}

bool BerWriter::Unsigned(uint64_t value, uint8_t tag) {
  uint8_t octets[9];
  octets[0] = 0;
  for (int i = 0; i < 8; ++i) octets[i + 1] = static_cast<uint8_t>(value >> (56 - 8 * i));
  int first = 0;
  while (first < 8 && octets[first] == 0x00 && !(octets[first + 1] & 0x80)) ++first;
  return Primitive(tag, std::span<const uint8_t>(octets + first, static_cast<std::size_t>(9 - first)));
}

bool BerWriter::Boolean(bool value, uint8_t tag) {
  const uint8_t octet = value ? 0xFF : 0x00;
  return Primitive(tag, std::span<const uint8_t>(&octet, 1));
}

bool BerWriter::OctetString(std::string_view value, uint8_t tag) {
  return Primitive(tag, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
}

bool BerWriter::Null(uint8_t tag) { return Primitive(tag, {}); }

bool BerWriter::ObjectIdentifier(std::span<const uint32_t> arcs, uint8_t tag) {
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) {
    ok_ = false;
    return false;
  }
  std::vector<uint8_t> content;
  auto put = [&](uint64_t arc) {
    uint8_t groups[10];
    int count = 0;
    do {
      groups[count++] = static_cast<uint8_t>(arc & 0x7F);
      arc >>= 7;
    } while (arc);
    while (count > 1) content.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
    content.push_back(groups[0]);
  };
  put(uint64_t{arcs[0]} * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return Primitive(tag, content);
}

bool BerWriter::Begin(uint8_t tag) {
  if (!Room(6)) return false;
  Open open{out_.size(), 0};
  out_.push_back(tag);
  if (form_ == LengthForm::kFixedFourOctets) {
    out_.insert(out_.end(), {0x84, 0, 0, 0, 0});
  }
  open.contentAt = out_.size();
  open_.push_back(open);
  return true;
}

bool BerWriter::End() {
  if (!ok_ || open_.empty()) return false;
  const Open open = open_.back();
  open_.pop_back();
  const std::size_t length = out_.size() - open.contentAt;
  if (form_ == LengthForm::kFixedFourOctets) {
    if (length > 0xFFFFFFFFu) return ok_ = false;
    uint8_t* at = out_.data() + open.headerAt + 2;
    at[0] = static_cast<uint8_t>(length >> 24);
    at[1] = static_cast<uint8_t>(length >> 16);
    at[2] = static_cast<uint8_t>(length >> 8);
    at[3] = static_cast<uint8_t>(length);
    return true;
  }
  // Shortest form: the length octets go in between the identifier and the content.
  uint8_t octets[9];
  std::size_t count = 0;
  if (length < 0x80) {
    octets[count++] = static_cast<uint8_t>(length);
  } else {
    uint8_t reversed[8];
    std::size_t n = 0;
    for (std::size_t rest = length; rest; rest >>= 8) reversed[n++] = static_cast<uint8_t>(rest);
    octets[count++] = static_cast<uint8_t>(0x80 | n);
    while (n) octets[count++] = reversed[--n];
  }
  out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(open.contentAt), octets, octets + count);
  if (out_.size() > maxLength_) ok_ = false;
  return ok_;
}

}  // namespace tralbex
