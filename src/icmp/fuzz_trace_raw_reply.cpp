// Fuzz target: datagrams read from the raw ICMP socket by the raw traceroute engines, including ICMP
// errors quoting (possibly cut or lying) IP headers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "icmp/trace_raw_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 8 bytes choose the probe the datagram is read against, the rest is the datagram.
  constexpr std::size_t kProbeBytes = 8;
  tralbex::RawProbeId probe{};
  if (size >= kProbeBytes) {
    std::memcpy(&probe.destination, data, 4);
    probe.identifier = static_cast<uint16_t>(data[4] << 8 | data[5]);
    probe.sequence = static_cast<uint16_t>(data[6] << 8 | data[7]);
    data += kProbeBytes;
    size -= kProbeBytes;
  }
  tralbex::RawReply reply = tralbex::ParseRawReply(std::span<const uint8_t>(data, size), probe);
  // An answer always carries a type that was read from the datagram.
  if (reply.answer && (reply.type < 0 || reply.type > 255)) __builtin_trap();
  return 0;
}
