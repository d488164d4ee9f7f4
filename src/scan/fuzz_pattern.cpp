// Feeds outside bytes to the pattern matcher (a reply is outside text; the pattern half keeps the
// bounds honest) and to the send-text expansion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/probes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The input is "pattern NUL reply"; without a NUL the whole input is the reply of a few patterns.
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) {
    tralbex::MatchExpectation(bytes.substr(0, nul), bytes.substr(nul + 1));
  } else {
    for (const char* p : {".", "220 .*ready", "!=(a|b)+\\d{2,3}", ".*a.*b.*c"}) tralbex::MatchExpectation(p, bytes);
    tralbex::MatchExpectation(bytes, bytes);
  }
  std::string out;
  if (tralbex::ExpandSendText(out, bytes) != out.size()) __builtin_trap();
  if (out.size() > bytes.size()) __builtin_trap();  // every escape shrinks or keeps the length
  return 0;
}
