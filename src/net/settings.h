// The per-user settings store, by section and value name. Engines and pages see only this interface;
// the program keeps it in an INI file (app/settings_store_qt), the tests in memory.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tralbex {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // A missing value, or one that is not a number, yields the default.
  virtual int ReadIntSetting(std::string_view section, std::string_view name, int def) const = 0;
  virtual void WriteIntSetting(std::string_view section, std::string_view name, int value) = 0;
  virtual std::string ReadTextSetting(std::string_view section, std::string_view name,
                                      std::string_view def) const = 0;
  virtual void WriteTextSetting(std::string_view section, std::string_view name, std::string_view text) = 0;
};

// Settings held in memory (tests, and the CLI when asked not to touch the user's file).
class MemorySettingsStore final : public SettingsStore {
 public:
  int ReadIntSetting(std::string_view section, std::string_view name, int def) const override;
  void WriteIntSetting(std::string_view section, std::string_view name, int value) override;
  std::string ReadTextSetting(std::string_view section, std::string_view name,
                              std::string_view def) const override;
  void WriteTextSetting(std::string_view section, std::string_view name, std::string_view text) override;
  bool Has(std::string_view section, std::string_view name) const;

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::string> values_;
};

// Parses a stored integer the way the settings files hold them: decimal, or 0x-hex; false otherwise.
bool ParseStoredInt(std::string_view text, int& value);

}  // namespace tralbex
