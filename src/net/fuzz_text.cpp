// Feeds outside bytes to the template formatter (as a template and as a text insert) and to the
// received-text escaping, which must never write past its buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/output.h"
#include "net/texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string out;
  tralbex::FormatTemplate(out, bytes, {tralbex::Arg("text"), tralbex::Arg(42), tralbex::Arg(7u), tralbex::Arg(bytes)});
  tralbex::FormatTemplate(out, "%1!-18s! %2", {tralbex::Arg(bytes), tralbex::Arg(bytes)});
  // Length 0 means "up to the terminating zero", so that form gets a terminated copy.
  const std::string terminated(bytes);
  for (std::size_t length : {bytes.size(), std::size_t{0}}) {
    std::string escaped = tralbex::EscapeReceived(terminated.c_str(), length);
    if (escaped.size() >= tralbex::kEscapedBuffer) __builtin_trap();
  }
  tralbex::StringOutput w;
  tralbex::AppendOutput(&w, bytes);
  tralbex::CleanHostName(bytes);
  return 0;
}
