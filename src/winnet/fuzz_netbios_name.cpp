// Fuzzes the readers of NetBIOS name-service answers (name queries and node status).
#include <cstddef>
#include <cstdint>

#include "winnet/netbios_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  (void)tralbex::winnet::ParseNameAnswer(std::span<const uint8_t>(data, size), id);
  (void)tralbex::winnet::ParseStatusAnswer(std::span<const uint8_t>(data, size), id);
  return 0;
}
