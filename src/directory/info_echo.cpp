#include "directory/info_echo.h"

#include <cstdint>
#include <vector>

#include "icmp/icmp_service.h"

namespace tralbex {

int InfoEcho(ProbeContext& context) {
  std::vector<uint8_t> data(context.dataSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>('a' + i % 23);
  EchoReply reply = IcmpServiceEcho(context.target.sin_addr.s_addr, data, EchoOptions{}, context.timeout);
  int code = reply.status == kIcmpServiceMissing ? kErrAccess : reply.status;
  if (context.elapsed) *context.elapsed = code == 0 ? reply.rtt : 0;
  if (context.result) *context.result = code;
  return code;
}

}  // namespace tralbex
