// BER (X.690) as LDAP and SNMP speak it: a checked reader of tag-length-value elements and a builder
// of nested elements. Only the definite length forms exist here; single-octet tags only (tag numbers
// 0..30), which is all either protocol uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tralbex {

// Universal identifiers.
inline constexpr uint8_t kBerBoolean = 0x01;
inline constexpr uint8_t kBerInteger = 0x02;
inline constexpr uint8_t kBerOctetString = 0x04;
inline constexpr uint8_t kBerNull = 0x05;
inline constexpr uint8_t kBerObjectIdentifier = 0x06;
inline constexpr uint8_t kBerEnumerated = 0x0A;
inline constexpr uint8_t kBerSequence = 0x30;
inline constexpr uint8_t kBerSet = 0x31;

// Identifier bits.
inline constexpr uint8_t kBerConstructedBit = 0x20;
inline constexpr uint8_t kBerClassApplication = 0x40;
inline constexpr uint8_t kBerClassContext = 0x80;

constexpr uint8_t BerContextTag(uint8_t number, bool constructed) {
  return static_cast<uint8_t>(kBerClassContext | (constructed ? kBerConstructedBit : 0) | (number & 0x1F));
}
constexpr uint8_t BerApplicationTag(uint8_t number, bool constructed) {
  return static_cast<uint8_t>(kBerClassApplication | (constructed ? kBerConstructedBit : 0) | (number & 0x1F));
}

// Length fields of more than this many octets cannot be a 32-bit length.
inline constexpr int kBerMaxLengthOctets = 4;
// Default nesting bound of a reader: deeper input is refused rather than followed.
inline constexpr int kBerDefaultMaxDepth = 16;

enum class BerError {
  kNone,
  kTruncated,           // the element claims more octets than its span holds, or stops mid-header
  kIndefiniteLength,    // 0x80 length: never accepted
  kBadLength,           // reserved 0xFF form, or more length octets than a 32-bit length needs
  kHighTagNumber,       // multi-octet tag
  kTooDeep,             // nesting past the reader's bound
  kUnexpectedTag,       // a typed read met another tag
  kBadValue,            // the content does not fit the type (integer too long, bad OID ...)
};

// Plain words for an error ("indefinite length", ...), for "malformed reply: ..." lines.
const char* BerErrorText(BerError error);

// One element as read: its identifier, its content, and the whole element header included.
struct BerTlv {
  uint8_t tag = 0;
  std::span<const uint8_t> value;
  std::span<const uint8_t> whole;
  bool Constructed() const { return (tag & kBerConstructedBit) != 0; }
};

// Reads elements one after another from a span. A failed read leaves the position where it was and
// records why; nothing is ever read outside the span.
class BerReader {
 public:
  BerReader() = default;
  explicit BerReader(std::span<const uint8_t> data, int maxDepth = kBerDefaultMaxDepth)
      : data_(data), maxDepth_(maxDepth) {}

  bool AtEnd() const { return pos_ >= data_.size(); }
  std::size_t Offset() const { return pos_; }
  std::size_t Remaining() const { return data_.size() - pos_; }
  int Depth() const { return depth_; }
  BerError Error() const { return error_; }

  // The next element, whatever its tag.
  [[nodiscard]] bool Next(BerTlv& out);
  // The tag of the next element without reading it; false at the end.
  [[nodiscard]] bool PeekTag(uint8_t& tag) const;
  // A reader over a constructed element's content, one level deeper. False (kTooDeep) past the bound.
  [[nodiscard]] bool Enter(const BerTlv& tlv, BerReader& inner);
  // Next() that also demands `tag`; on another tag the position stays and the error is kUnexpectedTag.
  [[nodiscard]] bool Expect(uint8_t tag, BerTlv& out);

  // Typed reads; `tag` replaces the universal identifier for implicitly tagged values.
  [[nodiscard]] bool ReadInteger(int64_t& value, uint8_t tag = kBerInteger);
  [[nodiscard]] bool ReadUnsigned(uint64_t& value, uint8_t tag);  // SNMP Counter64, Gauge, TimeTicks
  [[nodiscard]] bool ReadEnumerated(int64_t& value) { return ReadInteger(value, kBerEnumerated); }
  [[nodiscard]] bool ReadBoolean(bool& value, uint8_t tag = kBerBoolean);
  [[nodiscard]] bool ReadOctetString(std::string& value, uint8_t tag = kBerOctetString);
  [[nodiscard]] bool ReadNull(uint8_t tag = kBerNull);
  [[nodiscard]] bool ReadObjectIdentifier(std::vector<uint32_t>& arcs, uint8_t tag = kBerObjectIdentifier);
  // Enter() of the next element, which must carry `tag` and be constructed.
  [[nodiscard]] bool ReadConstructed(uint8_t tag, BerReader& inner);

 private:
  bool Fail(BerError error) {
    error_ = error;
    return false;
  }

  std::span<const uint8_t> data_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int maxDepth_ = kBerDefaultMaxDepth;
  BerError error_ = BerError::kNone;
};

// Content decoders for a value span, shared with callers that walk with Next().
// Two's complement of at most eight octets; an empty content is refused.
[[nodiscard]] bool BerDecodeInteger(std::span<const uint8_t> content, int64_t& value);
[[nodiscard]] bool BerDecodeObjectIdentifier(std::span<const uint8_t> content, std::vector<uint32_t>& arcs);

// Builds elements into a byte vector. Constructed elements are opened with Begin and closed with End;
// their lengths are written on End. Every write fails (and the builder stays failed) once the output
// would pass `maxLength`.
class BerWriter {
 public:
  enum class LengthForm {
    kShortest,       // the shortest definite form for every length
    kFixedFourOctets // constructed elements always 0x84 and four octets (primitives still shortest)
  };
  explicit BerWriter(LengthForm form = LengthForm::kShortest, std::size_t maxLength = 16 * 1024 * 1024)
      : form_(form), maxLength_(maxLength) {}

  bool Integer(int64_t value, uint8_t tag = kBerInteger);
  bool Unsigned(uint64_t value, uint8_t tag);  // non-negative value that may need a leading 0x00
  bool Enumerated(int64_t value) { return Integer(value, kBerEnumerated); }
  bool Boolean(bool value, uint8_t tag = kBerBoolean);
  bool OctetString(std::string_view value, uint8_t tag = kBerOctetString);
  bool Null(uint8_t tag = kBerNull);
  // False for fewer than two arcs, a first arc above 2, or a second arc of 40 and more under 0 or 1.
  bool ObjectIdentifier(std::span<const uint32_t> arcs, uint8_t tag = kBerObjectIdentifier);
  bool Primitive(uint8_t tag, std::span<const uint8_t> content);
  // Already encoded elements, copied as they are.
  bool Raw(std::span<const uint8_t> bytes);
  bool Begin(uint8_t tag);
  bool End();

  bool Ok() const { return ok_; }
  int OpenCount() const { return static_cast<int>(open_.size()); }
  // The encoding; meaningful once every Begin has its End.
  const std::vector<uint8_t>& Bytes() const { return out_; }
  std::vector<uint8_t> Take() { return std::move(out_); }
  void Clear();
  void Reserve(std::size_t n) { out_.reserve(n); }

 private:
  bool Room(std::size_t n);
  void PutLength(std::size_t length);

  struct Open {
    std::size_t headerAt;   // where the identifier is
    std::size_t contentAt;  // where the content starts
  };
  LengthForm form_;
  std::size_t maxLength_;
  std::vector<uint8_t> out_;
  std::vector<Open> open_;
  bool ok_ = true;
};

}  // namespace tralbex
