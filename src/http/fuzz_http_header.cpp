// Feeds outside bytes, as a response cut into chunks at places the first byte chooses, to the header
// scanner and to every view. Checks that a split never changes what is shown and that the output
// stays within a bounded multiple of the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/html_view.h"
#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  for (int mode : {0, tralbex::kHttpFormatted, tralbex::kHttpInterpreted}) {
    tralbex::HtmlView whole(mode), split(mode);
    std::string a = whole.Show(bytes) + whole.Finish();
    std::string b;
    for (std::size_t i = 0; i < bytes.size(); i += step) b += split.Show(bytes.substr(i, step));
    b += split.Finish();
    if (a != b) __builtin_trap();
    if (a.size() > 6 * bytes.size() + 16) __builtin_trap();
    if (whole.Header().StatusLine().size() > tralbex::kMaxStatusLine) __builtin_trap();
  }
  tralbex::HttpUrl url = tralbex::SplitUrl(bytes);
  if (url.ok && (url.path.empty() || url.path[0] != '/' || url.path.find_first_of(" \r\n") != std::string::npos)) {
    __builtin_trap();
  }
  return 0;
}
