// The mail server's domain keys, read from an INI file with one section per domain, and the
// external user databases they name.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace colupdate {

inline constexpr const char* kDefaultDomainsPath = "/etc/orvalent/postrel/domains.ini";
inline constexpr const char* kDomainsPathVariable = "COLUPDATE_DOMAINS";
// Domain flag: the domain's users are kept in an external database.
inline constexpr std::uint32_t kExternalDatabaseFlag = 0x20;

struct DomainValue {
  std::string name;
  std::string value;
};

struct DomainKey {
  std::string name;                 // the mail domain
  std::vector<DomainValue> values;  // in file order; names compare without regard to case
  // Returns the value of that name, or null when the key has none.
  const std::string* Find(std::string_view valueName) const;
};

struct ExternalDatabase {
  std::string dsn;
  std::string table;
  std::string domain;
};

// Reads "[domain]" sections and "Name=Value" lines (blanks around both trimmed; lines starting with
// ";" or "#" and lines outside a section are ignored). A section that appears twice is one key.
std::vector<DomainKey> ParseDomainsIni(std::istream& in);

// The file named by COLUPDATE_DOMAINS, or kDefaultDomainsPath.
std::string DomainsIniPath();

// Reads the file; a missing or unreadable file gives no keys.
std::vector<DomainKey> ReadDomainsIniFile(const std::string& path);

// A decimal or 0x-hexadecimal number that fits 32 bits.
bool ParseFlags(std::string_view text, std::uint32_t& flags);

// The external-database domains in key order: no "Official" value, bit 0x20 in "Flags", and an
// "AuthDatabaseDLL" of the form library*DSN*table or library*DSN. Without a table part the table is
// the domain name with every "." made "_". The keys are taken up to the first one with an empty name.
std::vector<ExternalDatabase> FindExternalDatabases(const std::vector<DomainKey>& keys);

// Checks that the DSN and the table name can go into the connection string and the statements as
// they stand. Returns an empty string when they can, otherwise what is wrong.
std::string CheckExternalDatabase(const ExternalDatabase& database);

}  // namespace colupdate
