// The Lookup tool's kit that the page and the command line share: its stored settings, the type
// list's spellings, the job title and the worker's notifications. Free of Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dns/lookup.h"
#include "net/settings.h"

namespace tralbex {

inline constexpr std::string_view kLookupSection = "Lookup";

// What the page keeps between runs (section "Lookup").
struct LookupSettings {
  int selectedType = 0;  // "SelectedType": an index into kLookupQueryTypes
  bool verbose = false;  // "Verbose"

  // Reads the stored values (missing ones keep their defaults) and clamps them.
  static LookupSettings Load(const SettingsStore& store);
  void Save(SettingsStore& store) const;
  // A stored type index outside the list becomes 0 (A), so a hand-edited file cannot select past it.
  void Clamp();
};

// The index into kLookupQueryTypes of a command-line spelling ("A", "MX", "ZONE" ...), or nothing.
std::optional<std::size_t> LookupTypeIndex(std::string_view option);

// "Lookup HOST", the page's job title.
std::string LookupJobTitle(std::string_view host);

// The closing lines of a run to a DNS server.
inline constexpr std::string_view kLookupCompleteLine = "\r\n**complete**\r\n";
inline constexpr std::string_view kLookupCancelledLine = "*** cancelled ***";

// The worker's notifications: WM_TOOL_NOTIFY0 with wParam 0 when it starts and 0xFFFFFFFF when it has
// ended (lParam carries the same value and is not read).
enum class LookupNote { Started, Ended };
uintptr_t EncodeLookupNote(LookupNote note);
// Nothing for a message that is not a Lookup notification.
std::optional<LookupNote> DecodeLookupNote(unsigned message, uintptr_t wParam);

}  // namespace tralbex
