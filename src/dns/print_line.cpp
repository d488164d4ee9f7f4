#include "dns/print_line.h"

#include "net/escape.h"
#include "net/output.h"

namespace tralbex {

void EmitDnsLine(OutputWindow* out, std::string_view line) {
  if (out == nullptr) return;
  // Names and strings come off the wire; a control byte in them must not break or fake a line.
  std::string text = EscapeText(line, kEscapeOneLine);
  text += "\r\n";
  AppendOutput(out, text);
}

}  // namespace tralbex
