#include "net/trace.h"

#include <cstdio>

namespace tralbex {

void TraceLine(TraceSink* sink, std::string_view text) {
  if (sink) sink->Line(text);
}

std::string TraceDataText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == '\r' || b == '\n' || (b >= 0x20 && b <= 0x7E)) {
      out += ch;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "<%02u>", b);
      out += esc;
    }
  }
  return out;
}

void TraceData(TraceSink* sink, std::string_view bytes) {
  if (sink) sink->Line(TraceDataText(bytes));
}

}  // namespace tralbex
