// The echo the Info tool's reachability step sends by default.
#pragma once

#include "net/probe_context.h"

namespace tralbex {

// One ICMP echo towards context.target with context.dataSize bytes, waiting context.timeout ms.
// Returns 0 and sets *context.elapsed on an answer, else the status number (also in *context.result).
int InfoEcho(ProbeContext& context);

}  // namespace tralbex
