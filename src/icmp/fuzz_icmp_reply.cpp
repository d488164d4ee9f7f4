// Feeds outside bytes to every check of received ICMP: the raw echo reply check, the datagram
// service's reply match and its error-queue reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "icmp/echo.h"
#include "icmp/icmp_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  const uint16_t key = size >= 2 ? static_cast<uint16_t>(data[0] | data[1] << 8) : 0;

  uint32_t tick = 0;
  bool hasTick = false;
  int check = tralbex::CheckRawEchoReply(bytes, key, &tick, &hasTick);
  if (check == 0) {
    const std::size_t headerLength = static_cast<std::size_t>(data[0] & 0x0F) * 4;
    if (size < headerLength + 8) __builtin_trap();  // accepted something too short to be an echo
    if (hasTick && size < headerLength + 12) __builtin_trap();
  } else if (check != tralbex::kRawReplyTruncated && check != tralbex::kRawReplyNotEcho &&
             check != tralbex::kRawReplyForeign) {
    __builtin_trap();
  }

  const std::size_t split = size > 0 ? data[size - 1] % (size + 1) : 0;
  const auto first = bytes.first(split);
  const auto rest = bytes.subspan(split);
  tralbex::IsOwnEchoReply(bytes, key, rest);
  tralbex::IsOwnEchoReply(rest, key, first);
  tralbex::QueuedIcmpError error;
  tralbex::ParseQueuedError(first, rest, key, error);
  tralbex::ParseQueuedError(rest, first, key, error);
  return 0;
}
