// The LDAP side of the BER codec: CMsgBase writes through the shared BerWriter (constructed headers
// in the fixed four-octet form) and walks replies one level at a time with the shared BerReader,
// reporting each element to the visitor operations.

#include "ldap/ldap_message.h"

namespace tralbex {

namespace {

// Universal type the decoder applies to each application tag number 0..19 (the LDAP protocolOps).
constexpr uint8_t kApplicationTypes[20] = {
    kBerSequence, kBerSequence,                                       // 0 bind request, 1 bind response
    kBerNull,                                                         // 2 unbind request
    kBerSequence, kBerSequence, kBerSequence, kBerSequence,           // 3..6
    kBerSequence, kBerSequence, kBerSequence,                         // 7..9
    kBerOctetString,                                                  // 10 delete request
    kBerSequence, kBerSequence, kBerSequence, kBerSequence, kBerSequence,  // 11..15
    kBerInteger, kBerInteger, kBerInteger,                            // 16 abandon, 17, 18
    kBerSequence,                                                     // 19 search result reference
};

bool IsIntegerType(uint8_t type) {
  return type == kBerInteger || type == kBerBoolean || type == kBerEnumerated;
}

}  // namespace

CMsgBase::CMsgBase() = default;
CMsgBase::CMsgBase(int operation) : operation_(operation) {}
CMsgBase::~CMsgBase() = default;

void CMsgBase::Reset() {
  writer_.Clear();
  capacity_ = 0;
  elementCounter_ = 0;
  decodeError_ = BerError::kNone;
  decoding_ = false;
  release_ = true;
}

bool CMsgBase::EnsureCapacity(int32_t n) {
  if (n < 0) return false;
  const int64_t used = EncodedLength();
  if (capacity_ - used >= n) return true;
  const int64_t grown = int64_t{capacity_} + (int64_t{n} / kEncodeGrowStep + 1) * kEncodeGrowStep;
  if (grown > kMaxEncodedLength) return false;
  writer_.Reserve(static_cast<std::size_t>(grown));
  capacity_ = static_cast<int32_t>(grown);
  return true;
}

bool CMsgBase::Append(const uint8_t* bytes, int32_t n) {
  if (writer_.OpenCount() == 0 || n < 0) return false;
  if (!EnsureCapacity(n)) return false;
  return writer_.Raw(std::span<const uint8_t>(bytes, static_cast<std::size_t>(n)));
}

bool CMsgBase::BeginConstructed(uint8_t tag) {
  if (decoding_) return true;
  if (!EnsureCapacity(6)) return false;
  return writer_.Begin(tag);
}

bool CMsgBase::EndConstructed() {
  if (decoding_) return true;
  return writer_.End();
}

bool CMsgBase::AppendPrimitive(uint8_t type, const uint8_t* bytes, int32_t length) {
  if (decoding_) return true;
  if (length < 0 || length > kMaxEncodedLength) return false;
  uint8_t header[6];
  int32_t headerLength = 0;
  header[headerLength++] = type;
  if (length < kShortLengthLimit) {
    header[headerLength++] = static_cast<uint8_t>(length);
  } else {
    header[headerLength++] = 0x84;
    header[headerLength++] = static_cast<uint8_t>(length >> 24);
    header[headerLength++] = static_cast<uint8_t>(length >> 16);
    header[headerLength++] = static_cast<uint8_t>(length >> 8);
    header[headerLength++] = static_cast<uint8_t>(length);
  }
  // Header and content go in as one piece so a failure leaves no half element behind.
  if (writer_.OpenCount() == 0) return false;
  std::vector<uint8_t> piece(header, header + headerLength);
  if (length > 0) piece.insert(piece.end(), bytes, bytes + length);
  return Append(piece.data(), static_cast<int32_t>(piece.size()));
}

bool CMsgBase::AppendSmallInteger(uint8_t type, int32_t value) {
  // Values from -128 to 127 (everything the client sends) take one octet. Larger values, which only
  // a reply to a server's message ID can carry, take the shortest two's-complement form instead of
  // being cut to their low octet.
  uint8_t octets[4];
  int count = 0;
  for (int shift = 24; shift >= 0; shift -= 8) octets[count++] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift);
  int first = 0;
  while (first < 3 && ((octets[first] == 0x00 && !(octets[first + 1] & 0x80)) ||
                       (octets[first] == 0xFF && (octets[first + 1] & 0x80))))
    ++first;
  return AppendPrimitive(type, octets + first, 4 - first);
}

// --- visitor operations: encode in encode mode, accept in decode mode --------------------------------

bool CMsgBase::VisitPrimitive(uint8_t type, std::span<const uint8_t> bytes, bool, int, int) {
  if (decoding_) return true;
  return AppendPrimitive(type, bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool CMsgBase::VisitOctetString(std::string_view text, bool, int, int) {
  if (decoding_) return true;
  return AppendPrimitive(kBerOctetString, reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<int32_t>(text.size()));
}

bool CMsgBase::VisitInteger(int32_t value, bool, int, int) {
  if (decoding_) return true;
  return AppendSmallInteger(kBerInteger, value);
}

bool CMsgBase::VisitEnumerated(int32_t value, bool, int, int) {
  if (decoding_) return true;
  return AppendSmallInteger(kBerEnumerated, value);
}

bool CMsgBase::VisitBoolean(int32_t value, bool, int, int) {
  if (decoding_) return true;
  const uint8_t octet = static_cast<uint8_t>(value);
  return AppendPrimitive(kBerBoolean, &octet, 1);
}

bool CMsgBase::VisitSequence(std::span<const uint8_t> content, bool stopAtOp, int, int depth) {
  if (!decoding_) return false;
  return Decode(content, stopAtOp, depth);
}

bool CMsgBase::VisitSet(std::span<const uint8_t> content, bool, int, int depth) {
  if (!decoding_) return false;
  return Decode(content, false, depth);
}

// --- the decoder walk -------------------------------------------------------------------------------

bool CMsgBase::Decode(std::span<const uint8_t> data, bool stopAtOp, int depth) {
  decoding_ = true;
  if (depth == 0) {
    elementCounter_ = 0;
    decodeError_ = BerError::kNone;
  }
  if (depth < 0 || depth >= kMaxDecodeDepth) {
    decodeError_ = BerError::kTooDeep;
    return false;
  }
  const int level = depth + 1;

  BerReader reader(data);
  int index = 0;
  uint8_t type = 0;
  bool haveType = false;
  while (!reader.AtEnd()) {
    // TAG and LENGTH, checked by the shared reader: nothing outside `data` is read, and indefinite
    // or oversized lengths are refused.
    BerTlv tlv;
    if (!reader.Next(tlv)) {
      decodeError_ = reader.Error();
      return false;
    }
    const uint8_t t = tlv.tag;
    bool context = false;
    if (t == 0x80) {
      // Context-specific [0] keeps the type of the element before it on this level; as the first
      // element of a level it has none and is reported as what it is, a context primitive.
      context = true;
      if (!haveType) type = t;
    } else {
      type = t;
      if (t & 0x40) {
        int number = t & ~0x60 & 0xFF;
        if (number < 20) {
          type = kApplicationTypes[number];
        } else {
          number = kOpNone;
        }
        if (elementCounter_ == 1) {
          // Only the message ID has been counted: this is the protocol operation.
          operation_ = number;
          ++elementCounter_;
          ++index;
          if (stopAtOp) return true;
        }
      }
    }
    haveType = true;
    if (type != kBerSequence && type != kBerSet) {
      ++elementCounter_;
      ++index;
    }
    const std::span<const uint8_t> content = tlv.value;
    const std::size_t length = content.size();

    // VALUE and completion
    bool ok = true;
    if (type == kBerSequence) {
      ok = VisitSequence(content, stopAtOp, index, level);
    } else if (type == kBerSet) {
      ok = VisitSet(content, context, index, level);
    } else if (IsIntegerType(type)) {
      uint32_t accumulator = 0;
      for (uint8_t octet : content) accumulator = (accumulator << 8) | octet;  // the last four remain
      if (length >= 1 && length <= 3 && accumulator != 0 && (accumulator >> (8 * length - 1)) & 1)
        accumulator |= ~uint32_t{0} << (8 * length);
      const int32_t value = static_cast<int32_t>(accumulator);
      if (type == kBerBoolean) {
        ok = VisitBoolean(value, context, index, level);
      } else if (type == kBerEnumerated) {
        ok = VisitEnumerated(value, context, index, level);
      } else if (elementCounter_ == 1) {
        messageId_ = value;
      } else {
        ok = VisitInteger(value, context, index, level);
      }
    } else if (type == kBerOctetString) {
      ok = VisitOctetString(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()),
                            context, index, level);
    } else {
      ok = VisitPrimitive(type, content, context, index, level);
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace tralbex
