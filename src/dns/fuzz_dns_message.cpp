// Feeds received bytes to the reply printer (both modes), the zone listing's record handler and the
// name readers. None of them may read outside the message or loop without end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dns/codec.h"
#include "dns/printer.h"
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
  return 0;
}
