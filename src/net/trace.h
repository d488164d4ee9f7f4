// Diagnostic trace lines of the echo engine and the probes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/sinks.h"

namespace tralbex {

// Hands the text to the sink as one line (nothing when the sink is null).
void TraceLine(TraceSink* sink, std::string_view text);

// Like TraceLine after rewriting the bytes: CR, LF and 0x20..0x7E stay, every other byte becomes
// "<%02u>" with its decimal value.
void TraceData(TraceSink* sink, std::string_view bytes);
std::string TraceDataText(std::string_view bytes);

}  // namespace tralbex
