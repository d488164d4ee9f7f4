// A cursor over received bytes. Every read checks what remains first; a read that fails returns false
// and leaves the cursor where it was, so a parser can try an alternative or report where it stopped.
// Multi-byte integers are in network order (big-endian), as every protocol here carries them.
// The reader never owns the bytes: the span must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tralbex {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  // The whole span, the offset of the next read, and how many bytes are left after it.
  std::span<const uint8_t> Data() const { return data_; }
  std::size_t Position() const { return at_; }
  std::size_t Remaining() const { return data_.size() - at_; }
  bool Empty() const { return at_ == data_.size(); }
  // The bytes not read yet.
  std::span<const uint8_t> Rest() const { return data_.subspan(at_); }

  // Each Read* stores the value and moves past it, or returns false and stores and moves nothing.
  [[nodiscard]] bool ReadU8(uint8_t& out) {
    if (Remaining() < 1) return false;
    out = data_[at_++];
    return true;
  }
  [[nodiscard]] bool ReadU16(uint16_t& out) {
    if (Remaining() < 2) return false;
    out = static_cast<uint16_t>((data_[at_] << 8) | data_[at_ + 1]);
    at_ += 2;
    return true;
  }
  [[nodiscard]] bool ReadU32(uint32_t& out) {
    if (Remaining() < 4) return false;
    out = (uint32_t{data_[at_]} << 24) | (uint32_t{data_[at_ + 1]} << 16) | (uint32_t{data_[at_ + 2]} << 8) |
          data_[at_ + 3];
    at_ += 4;
    return true;
  }
  // The next `count` bytes as a span into the data.
  [[nodiscard]] bool ReadBytes(std::size_t count, std::span<const uint8_t>& out) {
    if (Remaining() < count) return false;
    out = data_.subspan(at_, count);
    at_ += count;
    return true;
  }
  // The next `count` bytes appended to `out` as characters (nothing appended on failure).
  [[nodiscard]] bool ReadString(std::size_t count, std::string& out) {
    if (Remaining() < count) return false;
    out.append(reinterpret_cast<const char*>(data_.data() + at_), count);
    at_ += count;
    return true;
  }
  // A reader over exactly the next `count` bytes; this reader moves past them.
  [[nodiscard]] bool ReadSub(std::size_t count, ByteReader& out) {
    if (Remaining() < count) return false;
    out = ByteReader(data_.subspan(at_, count));
    at_ += count;
    return true;
  }
  [[nodiscard]] bool Skip(std::size_t count) {
    if (Remaining() < count) return false;
    at_ += count;
    return true;
  }
  // The next byte without moving.
  [[nodiscard]] bool PeekU8(uint8_t& out) const {
    if (Remaining() < 1) return false;
    out = data_[at_];
    return true;
  }
  // Moves to an absolute offset; the end of the data is allowed, beyond it is not.
  [[nodiscard]] bool Seek(std::size_t position) {
    if (position > data_.size()) return false;
    at_ = position;
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  std::size_t at_ = 0;
};

}  // namespace tralbex
