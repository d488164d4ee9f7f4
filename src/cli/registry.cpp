#include "cli/registry.h"

#include "net/escape.h"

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
    // The rest up to the next CR goes through the server-text rule, so UTF-8 reaches the terminal.
    std::size_t end = text.find('\r', i);
    if (end == std::string_view::npos) end = text.size();
    AppendEscapedText(out, text.substr(i, end - i), kEscapeServerText);
    i = end - 1;
  }
  return out;
}

}  // namespace tralbex::cli
