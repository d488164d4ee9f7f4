// Builds DNS messages byte by byte for the tests, the fuzzer seeds and the benchmarks. Record data
// lengths are written when the data is closed, never computed in advance.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dns/codec.h"

namespace tralbex {

class MessageBuilder {
 public:
  MessageBuilder& Header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns = 0, uint16_t ar = 0) {
    U16(id).U16(flags).U16(qd).U16(an).U16(ns).U16(ar);
    return *this;
  }
  MessageBuilder& U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  MessageBuilder& U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
  MessageBuilder& U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }
  MessageBuilder& Raw(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // Labels of a dotted name, ending with the zero byte unless `terminate` is false (so a pointer can follow).
  MessageBuilder& Name(std::string_view dotted, bool terminate = true) {
    while (!dotted.empty()) {
      std::size_t dot = dotted.find('.');
      std::string_view label = dotted.substr(0, dot);
      U8(static_cast<uint8_t>(label.size())).Raw(label);
      dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    }
    if (terminate) U8(0);
    return *this;
  }
  MessageBuilder& Pointer(uint16_t offset) { return U16(static_cast<uint16_t>(0xC000 | offset)); }
  // A character-string: length byte and text.
  MessageBuilder& String(std::string_view text) { return U8(static_cast<uint8_t>(text.size())).Raw(text); }
  MessageBuilder& Question(std::string_view name, uint16_t type, uint16_t qclass = kDnsClassIn) {
    return Name(name).U16(type).U16(qclass);
  }
  // TYPE, CLASS, TTL and a placeholder RDLENGTH after an owner written by the caller; End() fills it in.
  MessageBuilder& Record(uint16_t type, uint16_t rclass = kDnsClassIn, uint32_t ttl = 3600) {
    U16(type).U16(rclass).U32(ttl);
    lengthAt_ = bytes.size();
    return U16(0);
  }
  MessageBuilder& End() {
    const std::size_t length = bytes.size() - lengthAt_ - 2;
    bytes[lengthAt_] = static_cast<uint8_t>(length >> 8);
    bytes[lengthAt_ + 1] = static_cast<uint8_t>(length);
    return *this;
  }
  std::size_t Size() const { return bytes.size(); }
  DnsMessage View() const { return DnsMessage(bytes.data(), bytes.size()); }

  std::vector<uint8_t> bytes;

 private:
  std::size_t lengthAt_ = 0;
};

}  // namespace tralbex
