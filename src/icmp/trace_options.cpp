#include "icmp/trace_options.h"

#include <cstring>

#include "net/resolve.h"
#include "net/string_util.h"

namespace tralbex {

namespace {


void PutAddress(std::vector<uint8_t>& out, std::size_t at, uint32_t addressNetworkOrder) {
  std::memcpy(out.data() + at, &addressNetworkOrder, 4);  // already in wire order
}

}  // namespace

std::string_view TraceHostPart(std::string_view hostText) {
  return hostText.substr(0, hostText.find(','));
}

std::vector<uint8_t> BuildSourceRouteOption(std::string_view hostText, uint32_t destination) {
  std::size_t comma = hostText.find(',');
  if (comma == std::string_view::npos) return {};

  constexpr std::size_t kFirstSlot = 3;
  std::vector<uint8_t> option(kTraceOptionBytes, 0);
  std::size_t addresses = 0;
  std::string_view rest = hostText.substr(comma + 1);
  while (addresses < kMaxRouteGateways) {
    std::size_t next = rest.find(',');
    uint32_t gateway = 0;
    if (ParseDottedAddress(Trim(rest.substr(0, next)), gateway)) {
      PutAddress(option, kFirstSlot + 4 * addresses, gateway);
      ++addresses;
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  PutAddress(option, kFirstSlot + 4 * addresses, destination);
  ++addresses;
  option[0] = kLooseSourceRoute;
  option[1] = static_cast<uint8_t>(kFirstSlot + 4 * addresses);
  option[2] = kSourceRoutePointer;
  return option;
}

}  // namespace tralbex
