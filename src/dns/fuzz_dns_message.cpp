// Feeds received bytes to the reply printer (both modes), the zone listing's record handler, the record
// walker, the presentation readers of every known type, the EDNS reader and the name readers. None of
// them may read outside the message or loop without end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dns/codec.h"
#include "dns/printer.h"
#include "dns/rdata_text.h"
#include "dns/zone_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tralbex;
  const DnsMessage message(data, size);
  StringOutput out;
  dns_print_message(message, false, &out);
  dns_print_message(message, true, &out);

  ZoneListing listing("zone.test", "10.0.0.53", &out);
  listing.timeOfDay = [] { return std::string("00:00:00"); };
  // Twice: the second pass sees the state the first left (zone owner, previous owner, apex flag).
  if (listing.HandleMessage(message)) listing.HandleMessage(message);
  listing.PrintCount();

  std::string name;
  for (std::size_t at = 0; at < size && at < 64; ++at) {
    auto end = dns_expand_name(message, at, name);
    if (end && *end > size) __builtin_trap();
    if (name.size() > kDnsMaxNameText) __builtin_trap();
    auto skipped = dns_skip_name(message, at);
    if (skipped && *skipped > size) __builtin_trap();
  }
  if (auto first = dns_first_answer(message); first && *first > size) __builtin_trap();

  DnsForEachRecord(message, [size](const DnsRecordText& record) {
    if (record.name.size() > kDnsMaxNameText + 1) __builtin_trap();
    (void)size;
  });
  // The bytes after the header as the data of each type with a reader of its own, so every printer
  // path sees every input, names pointing back into the header included.
  if (size > kDnsHeaderSize) {
    static constexpr uint16_t kTypes[] = {1,  2,  5,  6,  13, 14, 15, 16, 17, 18, 28, 33, 35, 39,
                                          41, 43, 44, 46, 47, 48, 50, 51, 52, 59, 60, 64, 65, 257};
    for (uint16_t type : kTypes) {
      std::string problem;
      auto text = DnsRdataText(message, kDnsHeaderSize, size - kDnsHeaderSize, type, &problem);
      if (!text && problem.empty()) __builtin_trap();
    }
    const auto rest = message.subspan(kDnsHeaderSize);
    if (auto edns = DnsParseEdns(static_cast<uint16_t>(data[0] << 8 | data[1]), 0x8000, rest)) DnsEdnsLines(*edns);
  }
  return 0;
}
