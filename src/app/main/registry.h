// What the subsystems registered for the program: its pages and its start-up modes (generated).
#pragma once

#include <vector>

#include "app/diag_app.h"
#include "app/tool_sheet.h"

namespace tralbex {
std::vector<PageEntry> RegisteredPages();
std::vector<StartupMode> RegisteredStartupModes();
}  // namespace tralbex
