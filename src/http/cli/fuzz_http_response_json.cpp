// Feeds outside bytes as an HTTP response to the splitter of `http --json`: the document it makes must
// always be writable, and the body must be a tail of the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/cli/response_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tralbex::cli::Json headers;
  std::string_view body;
  tralbex::cli::SplitHttpResponse(bytes, headers, body);
  if (!headers.is_object()) __builtin_trap();
  if (body.size() > bytes.size() || bytes.substr(bytes.size() - body.size()) != body) __builtin_trap();
  (void)headers.dump();  // throws (and so fails) on text that is not UTF-8
  return 0;
}
