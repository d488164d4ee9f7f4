#include "directory/whois_parse.h"
#include "net/string_util.h"

#include <array>

namespace tralbex {

namespace {

// Splits the text into lines of at most kWhoisLineMax characters, the way a fixed line buffer reads
// it: a longer line comes out as several.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}
  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    std::size_t end = rest_.find_first_of("\r\n");
    std::size_t take = end == std::string_view::npos ? rest_.size() : end;
    if (take > kWhoisLineMax) {
      line = rest_.substr(0, kWhoisLineMax);
      rest_.remove_prefix(kWhoisLineMax);
      return true;
    }
    line = rest_.substr(0, take);
    rest_.remove_prefix(take);
    if (rest_.starts_with("\r\n")) rest_.remove_prefix(2);
    else if (!rest_.empty()) rest_.remove_prefix(1);
    return true;
  }

 private:
  std::string_view rest_;
};


enum class Target { DomainName, RecordUpdated, RecordCreated, DatabaseUpdated };

struct FieldKeyword {
  std::string_view keyword;
  std::size_t skip;
  bool dropLast;
  Target target;
};

constexpr std::array<FieldKeyword, 5> kFieldKeywords = {{
    {"Domain Name:", 13, false, Target::DomainName},
    {"Netname:", 9, false, Target::DomainName},
    {"Record last updated on", 23, true, Target::RecordUpdated},
    {"Record created on", 18, true, Target::RecordCreated},
    {"Database last updated on", 25, true, Target::DatabaseUpdated},
}};

// The value at the end of the line: without its first `skip` characters and maybe its last one.
std::string ValueOf(std::string_view line, std::size_t skip, bool dropLast) {
  if (line.size() <= skip) return {};
  std::string_view value = line.substr(skip);
  if (dropLast && !value.empty()) value.remove_suffix(1);
  return std::string(value);
}

std::string& FieldFor(WhoisForm& form, Target target) {
  switch (target) {
    case Target::DomainName: return form.domainName;
    case Target::RecordUpdated: return form.recordUpdated;
    case Target::RecordCreated: return form.recordCreated;
    case Target::DatabaseUpdated: return form.databaseUpdated;
  }
  return form.domainName;
}

void AddContact(WhoisForm& form, std::string_view text) {
  if (form.contact.size() + text.size() <= kWhoisMaxContact) form.contact.append(text);
}

}  // namespace

void ParseWhoisOutput(std::string_view text, WhoisForm& form) {
  LineReader reader(text);
  // Lines are looked at one ahead: the server list ends where the following line is empty.
  std::string_view raw;
  bool have = reader.Next(raw);
  std::string_view line = Trim(raw);
  bool serverList = false;
  while (have) {
    std::string_view nextRaw;
    bool haveNext = reader.Next(nextRaw);
    std::string_view next = Trim(nextRaw);

    if (serverList) {
      if (!line.empty() && form.servers.size() < kWhoisMaxServers) {
        std::size_t lastTab = line.rfind('\t');
        std::size_t firstTab = line.find('\t');
        std::string address(lastTab == std::string_view::npos ? line : line.substr(lastTab + 1));
        std::string name(firstTab == std::string_view::npos ? line : line.substr(0, firstTab));
        form.servers.emplace_back(std::move(address), std::move(name));
      }
      if (next.empty()) serverList = false;
    }

    bool matched = false;
    for (const auto& k : kFieldKeywords) {
      if (line.find(k.keyword) != std::string_view::npos) {
        FieldFor(form, k.target) = ValueOf(line, k.skip, k.dropLast);
        matched = true;
        break;
      }
    }
    if (!matched) {
      if (line.find("Domain servers in listed order:") != std::string_view::npos ||
          line.find("Domain System inverse mapping provided by:") != std::string_view::npos) {
        serverList = true;
      } else if (line.find("Contact") != std::string_view::npos ||
                 line.find("Coordinator:") != std::string_view::npos) {
        // The contact is this line and the two after it; those two are taken here.
        AddContact(form, line);
        AddContact(form, "\r\n");
        for (int i = 0; i < 2 && haveNext; ++i) {
          AddContact(form, next);
          AddContact(form, "\r\n");
          haveNext = reader.Next(nextRaw);
          next = Trim(nextRaw);
        }
        AddContact(form, "\r\n");
      }
    }
    have = haveNext;
    line = next;
  }
}

}  // namespace tralbex
