// Feeds outside bytes to every check of received ICMP: the raw echo reply check, the datagram
// service's reply match and its error-queue reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "icmp/echo.h"
#include "icmp/icmp_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  const uint16_t key = size >= 2 ? static_cast<uint16_t>(data[0] | data[1] << 8) : 0;

  // The request is the first 8 bytes of an echo request with the key as identifier; the target is
  // whatever the packet names as its source, so the later checks are reached too.
  const auto request = tralbex::BuildRawEchoRequest(key, 0);
  uint32_t source = 0;
  if (size >= 16) std::memcpy(&source, data + 12, sizeof source);
  int check = tralbex::CheckRawEchoReply(bytes, source, request);
  if (check == 0) {
    const std::size_t headerLength = static_cast<std::size_t>(data[0] & 0x0F) * 4;
    if (headerLength < 20 || size < headerLength + 8) __builtin_trap();  // accepted something too short
    if (data[headerLength] != 0) __builtin_trap();                        // accepted other than a reply
  } else if (check != tralbex::kRawReplyTruncated && check != tralbex::kRawReplyNotEcho &&
             check != tralbex::kRawReplyForeign && check != tralbex::kRawReplyOtherSource) {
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
