// Feeds outside bytes to the entity decoder, directly and inside an interpreted page body, and checks
// that whatever it decodes is well-formed UTF-8 without control characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/html_view.h"

namespace {

bool IsCleanUtf8(std::string_view text) {
  tralbex::PrintableFilter filter;
  std::string passed = filter.Filter(text) + filter.Flush();
  return passed == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string out;
  if (tralbex::DecodeEntity(bytes, out) && !IsCleanUtf8(out)) __builtin_trap();
  if (out.size() > 4) __builtin_trap();
  tralbex::HtmlView view(tralbex::kHttpInterpreted);
  std::string shown = view.Show("HTTP/1.0 200 OK\r\n\r\n");
  shown += view.Show(bytes);
  shown += view.Finish();
  if (!IsCleanUtf8(shown)) __builtin_trap();
  return 0;
}
