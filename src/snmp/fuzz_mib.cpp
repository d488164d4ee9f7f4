// Fuzzes the mib.txt reader and the lookups on the table it builds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "snmp/mib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto table = tralbex::MibRef<tralbex::CMibTable>::Adopt(new tralbex::CMibTable);
  table->LoadText(text);
  // Every line's first field as a name and its second as an identifier, looked up both ways.
  std::size_t at = 0;
  for (int lines = 0; at < text.size() && lines < 64; ++lines) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, std::min<std::size_t>(end - at, 600));
    at = end + 1;
    const std::size_t comma = line.find(',');
    const std::string_view name = line.substr(0, comma);
    table->TranslateName(name);
    if (comma != std::string_view::npos) table->DisplayName(line.substr(comma + 1, 200));
  }
  table->DisplayName("1.3.6.1.2.1.1.1.0");
  return 0;
}
