#include "dns/print_line.h"

#include <algorithm>

#include "net/output.h"

namespace tralbex {

void EmitDnsLine(OutputWindow* out, std::string_view line) {
  if (out == nullptr) return;
  std::string text;
  text.reserve(line.size() + 2);
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7E) {
      text.push_back(c);
    } else {
      // Names and strings come off the wire; a control byte in them must not break or fake a line.
      text += '<';
      text += std::to_string(b);
      text += '>';
    }
  }
  text += "\r\n";
  AppendOutput(out, text);
}

}  // namespace tralbex
