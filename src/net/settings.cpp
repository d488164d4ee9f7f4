#include "net/settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace tralbex {

bool ParseStoredInt(std::string_view text, int& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 24) return false;
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || end == s.c_str() || *end != '\0') return false;
  // 32-bit values are stored as they are; an unsigned 32-bit value keeps its bits.
  if (v < std::numeric_limits<int>::min() || v > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
    return false;
  value = static_cast<int>(static_cast<uint32_t>(v));
  return true;
}

int MemorySettingsStore::ReadIntSetting(std::string_view section, std::string_view name, int def) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find({std::string(section), std::string(name)});
  int v = def;
  if (it == values_.end() || !ParseStoredInt(it->second, v)) return def;
  return v;
}

void MemorySettingsStore::WriteIntSetting(std::string_view section, std::string_view name, int value) {
  std::lock_guard lock(mutex_);
  values_[{std::string(section), std::string(name)}] = std::to_string(value);
}

std::string MemorySettingsStore::ReadTextSetting(std::string_view section, std::string_view name,
                                                 std::string_view def) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find({std::string(section), std::string(name)});
  return it == values_.end() ? std::string(def) : it->second;
}

void MemorySettingsStore::WriteTextSetting(std::string_view section, std::string_view name,
                                           std::string_view text) {
  std::lock_guard lock(mutex_);
  values_[{std::string(section), std::string(name)}] = std::string(text);
}

bool MemorySettingsStore::Has(std::string_view section, std::string_view name) const {
  std::lock_guard lock(mutex_);
  return values_.count({std::string(section), std::string(name)}) != 0;
}

}  // namespace tralbex
