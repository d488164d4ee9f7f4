#include "icmp/checksum.h"

#include <cstring>

namespace tralbex {

uint16_t Checksum(const void* bytes, std::size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t sum = 0;
  while (length > 1) {
    uint16_t word;
    std::memcpy(&word, p, 2);
    sum += word;
    p += 2;
    length -= 2;
  }
  if (length == 1) sum += *p;  // the odd byte, as the low byte of a word on this machine
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

}  // namespace tralbex
