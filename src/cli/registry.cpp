#include "cli/registry.h"

namespace tralbex::cli {

std::string TerminalText(std::string_view text, bool crlf) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        if (crlf) out += '\r';
        continue;
      }
      if (crlf) out += '\r';
      continue;  // a bare CR would rewrite the terminal line
    }
    if (b == '\n' || b == '\t' || (b >= 32 && b < 127)) {
      out += static_cast<char>(b);
    } else {
      out += "<" + std::to_string(b) + ">";
    }
  }
  return out;
}

}  // namespace tralbex::cli
