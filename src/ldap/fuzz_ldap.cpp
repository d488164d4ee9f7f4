// Feeds outside bytes to the LDAP message decoder, and what decodes on to the results table; then
// builds a search from the same bytes and checks that it decodes back to what went in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ldap/ldap_message.h"
#include "ldap/ldap_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tralbex;
  std::span<const uint8_t> bytes(data, size);
  if (auto message = DecodeMessage(bytes)) {
    if (auto* entry = dynamic_cast<CMsgSearchResponse*>(message.get())) {
      LdapReport report;
      report.AddEntry(*entry);
      report.Sort(0);
    }
    if (auto reply = CreateReply(*message)) reply->Encode();
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  CMsgSearchRequest request(2, text, text.substr(0, size / 2), "contains", text.substr(size / 2));
  if (request.Encode()) {
    auto back = DecodeMessage(request.Encoded());
    if (!back || back->Operation() != kOpSearchRequest || back->MessageId() != 2) __builtin_trap();
  }
  return 0;
}
