// Reading a registration record out of whois text: the fields the Info page's form shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tralbex {

// Lines are read in pieces of at most this many characters.
inline constexpr std::size_t kWhoisLineMax = 254;
// The form keeps at most this many domain servers and this much contact text.
inline constexpr std::size_t kWhoisMaxServers = 64;
inline constexpr std::size_t kWhoisMaxContact = 8192;

struct WhoisForm {
  std::string domainName;       // "Domain Name:" or "Netname:"
  std::string recordUpdated;    // "Record last updated on"
  std::string databaseUpdated;  // "Database last updated on"
  std::string recordCreated;    // "Record created on"
  std::string contact;          // each "Contact"/"Coordinator:" line with the two lines after it
  // Domain servers as (address column, name column): the text after a line's last tab and the text
  // before its first tab.
  std::vector<std::pair<std::string, std::string>> servers;
};

// Fills `form` from the text line by line (lines end in LF, CR LF or CR; blanks trimmed at both
// ends). Fields found again overwrite the earlier value; servers and contact text are added to.
// Never reads outside the text; bounded by the limits above.
void ParseWhoisOutput(std::string_view text, WhoisForm& form);

}  // namespace tralbex
