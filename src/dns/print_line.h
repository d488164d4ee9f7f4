// One output line of the DNS printers: received bytes in it are made printable, and it gets CR LF.
#pragma once

#include <string>
#include <string_view>

#include "net/sinks.h"

namespace tralbex {

void EmitDnsLine(OutputWindow* out, std::string_view line);

}  // namespace tralbex
