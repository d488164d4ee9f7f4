#include "dns/lookup_kit.h"

#include "net/escape.h"
#include "net/sinks.h"

namespace tralbex {

namespace {
constexpr uintptr_t kNoteStarted = 0;
constexpr uintptr_t kNoteEnded = 0xFFFFFFFF;
}  // namespace

LookupSettings LookupSettings::Load(const SettingsStore& store) {
  LookupSettings s;
  s.selectedType = store.ReadIntSetting(kLookupSection, "SelectedType", 0);
  s.verbose = store.ReadIntSetting(kLookupSection, "Verbose", 0) != 0;
  s.Clamp();
  return s;
}

void LookupSettings::Save(SettingsStore& store) const {
  store.WriteIntSetting(kLookupSection, "SelectedType", selectedType);
  store.WriteIntSetting(kLookupSection, "Verbose", verbose ? 1 : 0);
}

void LookupSettings::Clamp() {
  if (selectedType < 0 || selectedType >= static_cast<int>(kLookupQueryTypes.size())) selectedType = 0;
}

std::optional<std::size_t> LookupTypeIndex(std::string_view option) {
  for (std::size_t i = 0; i < kLookupQueryTypes.size(); ++i)
    if (option == kLookupQueryTypes[i].option) return i;
  return std::nullopt;
}

std::string LookupJobTitle(std::string_view host) { return "Lookup " + OneLine(host); }

uintptr_t EncodeLookupNote(LookupNote note) { return note == LookupNote::Started ? kNoteStarted : kNoteEnded; }

std::optional<LookupNote> DecodeLookupNote(unsigned message, uintptr_t wParam) {
  if (message != WM_TOOL_NOTIFY0) return std::nullopt;
  if (wParam == kNoteStarted) return LookupNote::Started;
  if (wParam == kNoteEnded) return LookupNote::Ended;
  return std::nullopt;
}

}  // namespace tralbex
