// The column list file: one column a line as "name,type[,default]", comments start with ";".
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace colupdate {

// Longest line the list may have (line end not counted); a longer line is refused.
inline constexpr std::size_t kMaxLineLength = 254;
// Longest type text a column may have.
inline constexpr std::size_t kMaxTypeLength = 31;

struct ColumnEntry {
  std::string name;          // column name, cut at its first blank
  std::string type;          // SQL type exactly as written, e.g. "varchar(30)"
  std::string defaultValue;  // value for existing rows; empty means none
  bool present = false;      // the table being updated already has this column
  bool hasDefault = false;   // defaultValue is not empty
};

enum class ColumnListStatus {
  kOk,
  kUnreadable,  // the file could not be opened or read
  kNoComma,     // a line (an empty one included) has no comma, i.e. no column type
  kNoEntries,   // no column lines at all (empty file or comments only)
  kRefused,     // a name, type or default that could change what a statement does
};

struct ColumnListResult {
  ColumnListStatus status = ColumnListStatus::kOk;
  std::vector<ColumnEntry> entries;
  std::size_t line = 0;  // 1-based number of the offending line, 0 when none
  std::string problem;   // what is wrong with that line (kRefused only)
};

// Parses the list from `in`. Every entry is also checked with CheckColumnEntry, so a successful
// result holds only entries the statement builders can use as they stand.
ColumnListResult ParseColumnList(std::istream& in);

// Opens and parses the file at `path`.
ColumnListResult ReadColumnListFile(const std::string& path);

// Splits one line (at most kMaxLineLength characters, line end removed) into an entry.
// Returns false when the line is a comment; sets `noComma` when the line has no comma.
bool ParseColumnLine(const std::string& line, ColumnEntry& entry, bool& noComma);

// Checks that an entry can go into a statement unchanged: the name is a plain identifier and no
// reserved word, the type passes IsTypeText, a character type's default has no backslash or control
// character, and any other default is a number. Returns an empty string when it is fine, otherwise
// what is wrong, with control bytes of the line shown as "<n>".
std::string CheckColumnEntry(const ColumnEntry& entry);

}  // namespace colupdate
