#include "net/trace.h"

#include "net/escape.h"

namespace tralbex {

void TraceLine(TraceSink* sink, std::string_view text) {
  if (sink) sink->Line(text);
}

std::string TraceDataText(std::string_view bytes) { return EscapeText(bytes, kEscapeTraceData); }

void TraceData(TraceSink* sink, std::string_view bytes) {
  if (sink) sink->Line(TraceDataText(bytes));
}

}  // namespace tralbex
