#include "directory/servers.h"

namespace tralbex {

namespace {

std::string Configured(const SettingsStore* settings, std::string_view section, std::string_view name,
                       std::string_view def) {
  if (settings == nullptr) return std::string(def);
  std::string value = settings->ReadTextSetting(section, name, def);
  return value.empty() ? std::string(def) : value;
}

}  // namespace

std::vector<std::string> BuiltInWhoisServers(const SettingsStore* settings) {
  std::vector<std::string> servers;
  for (std::size_t i = 0; i < kBuiltInWhoisCount; ++i) {
    std::string name = std::string(kBuiltInWhoisPrefix) + std::to_string(i);
    servers.push_back(Configured(settings, kWhoisSection, name, kBuiltInWhoisDefaults[i]));
  }
  return servers;
}

std::string InfoWhoisServer(const SettingsStore* settings) {
  return Configured(settings, kInfoSection, "WhoisServer", kInfoWhoisDefault);
}

std::string InfoDomainWhoisServer(const SettingsStore* settings) {
  return Configured(settings, kInfoSection, "DomainWhoisServer", kInfoDomainWhoisDefault);
}

}  // namespace tralbex
