// Feeds whois text to the form parser: it must stay within its bounds whatever the server sent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "directory/whois_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tralbex::WhoisForm form;
  tralbex::ParseWhoisOutput(text, form);
  if (form.servers.size() > tralbex::kWhoisMaxServers) __builtin_trap();
  if (form.contact.size() > tralbex::kWhoisMaxContact) __builtin_trap();
  if (form.domainName.size() > tralbex::kWhoisLineMax) __builtin_trap();
  return 0;
}
