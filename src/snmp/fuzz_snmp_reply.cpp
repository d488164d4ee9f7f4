// Fuzzes the reply formatter and the checked reply parser with a small MIB, and the table writer's
// identifier comparisons on what they return.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/settings.h"
#include "snmp/codec.h"
#include "snmp/mib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tralbex::CMibTable* mib = [] {
    auto* t = new tralbex::CMibTable;
    t->LoadText("iso,1\norg,1.3\ninternet,1.3.6.1\nmib-2,1.3.6.1.2.1\nsystem,1.3.6.1.2.1.1\nsysDescr,1.3.6.1.2.1.1.1\n"
                "ifTable,1.3.6.1.2.1.2.2\nifDescr,1.3.6.1.2.1.2.2.1.2\n");
    return t;
  }();
  static tralbex::MemorySettingsStore settings;
  const std::span<const uint8_t> bytes(data, size);
  tralbex::SnmpFormatted f = tralbex::FormatSnmpMessage(bytes, mib, &settings);
  if (f.text.size() > tralbex::kSnmpMaxText) __builtin_trap();
  tralbex::SnmpReply reply;
  std::string problem;
  tralbex::ParseSnmpReply(bytes, reply, problem);
  for (const auto& b : reply.bindings) {
    // A walk formats each binding as a table row.
    tralbex::FormatSnmpMessage(b.encoded, mib, nullptr, tralbex::SnmpTextLayout::kTableRow);
    if (!f.oids.empty()) tralbex::CompareOids(b.oid, f.oids.front());
  }
  return 0;
}
