#include "colupdate/domains.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "colupdate/statements.h"

namespace colupdate {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const std::string* DomainKey::Find(std::string_view valueName) const {
  for (const DomainValue& v : values) {
    if (EqualNoCase(v.name, valueName)) return &v.value;
  }
  return nullptr;
}

std::vector<DomainKey> ParseDomainsIni(std::istream& in) {
  std::vector<DomainKey> keys;
  DomainKey* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[') {
      std::size_t close = text.find(']');
      if (close == std::string_view::npos) {
        current = nullptr;
        continue;
      }
      std::string name(Trim(text.substr(1, close - 1)));
      current = nullptr;
      for (DomainKey& key : keys) {
        if (EqualNoCase(key.name, name)) current = &key;
      }
      if (current == nullptr) {
        keys.push_back(DomainKey{name, {}});
        current = &keys.back();
      }
      continue;
    }
    std::size_t equals = text.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    std::string name(Trim(text.substr(0, equals)));
    std::string value(Trim(text.substr(equals + 1)));
    bool replaced = false;
    for (DomainValue& v : current->values) {
      if (EqualNoCase(v.name, name)) {
        v.value = value;
        replaced = true;
      }
    }
    if (!replaced) current->values.push_back(DomainValue{name, value});
  }
  return keys;
}

std::string DomainsIniPath() {
  const char* path = std::getenv(kDomainsPathVariable);
  if (path != nullptr && *path != '\0') return path;
  return kDefaultDomainsPath;
}

std::vector<DomainKey> ReadDomainsIniFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return ParseDomainsIni(in);
}

bool ParseFlags(std::string_view text, std::uint32_t& flags) {
  text = Trim(text);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return false;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (value > 0xffffffffu) return false;
  flags = static_cast<std::uint32_t>(value);
  return true;
}

std::vector<ExternalDatabase> FindExternalDatabases(const std::vector<DomainKey>& keys) {
  std::vector<ExternalDatabase> found;
  for (const DomainKey& key : keys) {
    // An empty name ends the enumeration, as it does for the domain keys themselves.
    if (key.name.empty()) break;
    // An alias points at an official domain and shares its users.
    if (key.Find("Official") != nullptr) continue;
    const std::string* flagsText = key.Find("Flags");
    std::uint32_t flags = 0;
    if (flagsText == nullptr || !ParseFlags(*flagsText, flags) || (flags & kExternalDatabaseFlag) == 0) continue;
    const std::string* dll = key.Find("AuthDatabaseDLL");
    if (dll == nullptr) continue;
    std::size_t star = dll->find('*');
    if (star == std::string::npos) continue;
    ExternalDatabase database;
    database.domain = key.name;
    std::size_t second = dll->find('*', star + 1);
    if (second == std::string::npos) {
      database.dsn = dll->substr(star + 1);
    } else {
      database.dsn = dll->substr(star + 1, second - star - 1);
      database.table = dll->substr(second + 1);
    }
    if (database.table.empty()) {
      database.table = key.name;
      for (char& c : database.table) {
        if (c == '.') c = '_';
      }
    }
    found.push_back(std::move(database));
  }
  return found;
}

std::string CheckExternalDatabase(const ExternalDatabase& database) {
  if (database.dsn.empty() || !IsSafeDataSourceName(database.dsn)) {
    return "The data source name \"" + database.dsn + "\" of domain " + database.domain +
           " is empty or holds one of the characters ;{}[]()=,?*!@\\ or a control character.";
  }
  if (!IsPlainIdentifier(database.table)) {
    return "The table name \"" + database.table + "\" of domain " + database.domain +
           " is not a plain identifier (letters, digits and underscores, not beginning with a digit).";
  }
  return {};
}

}  // namespace colupdate
