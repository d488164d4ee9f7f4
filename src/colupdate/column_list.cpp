#include "colupdate/column_list.h"

#include <fstream>

#include "colupdate/statements.h"

namespace colupdate {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool HasControlCharacter(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The text of a refused line as it can be shown: a control byte becomes "<n>" (its number), so a
// hostile list cannot move the cursor or clear the screen of whoever reads the message.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += '<';
      out += std::to_string(byte);
      out += '>';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool ParseColumnLine(const std::string& line, ColumnEntry& entry, bool& noComma) {
  noComma = false;
  std::size_t start = 0;
  while (start < line.size() && IsSpace(line[start])) ++start;
  if (start < line.size() && line[start] == ';') return false;

  std::size_t comma = line.find(',', start);
  if (comma == std::string::npos) {
    noComma = true;
    return true;
  }
  std::string name = line.substr(start, comma - start);
  std::size_t blank = 0;
  while (blank < name.size() && !IsBlank(name[blank])) ++blank;
  entry.name = name.substr(0, blank);

  // Type and default are kept exactly as written: a blank after a comma stays part of the field.
  std::string rest = line.substr(comma + 1);
  std::size_t second = rest.find(',');
  if (second == std::string::npos) {
    entry.type = rest;
    entry.defaultValue.clear();
  } else {
    entry.type = rest.substr(0, second);
    entry.defaultValue = rest.substr(second + 1);
  }
  entry.present = false;
  entry.hasDefault = !entry.defaultValue.empty();
  return true;
}

std::string CheckColumnEntry(const ColumnEntry& entry) {
  const std::string name = Printable(entry.name);
  if (!IsPlainIdentifier(entry.name)) {
    return "the column name \"" + name +
           "\" is not a plain identifier (letters, digits and underscores, not beginning with a digit)";
  }
  if (IsReservedWord(entry.name)) {
    return "the column name \"" + name + "\" is a reserved word of SQL";
  }
  if (entry.type.size() > kMaxTypeLength) {
    return "the type of column " + name + " is longer than " + std::to_string(kMaxTypeLength) + " characters";
  }
  if (!IsTypeText(entry.type)) {
    return "the type \"" + Printable(entry.type) + "\" of column " + name +
           " is not a known type with an optional size and UNSIGNED, such as varchar(30)";
  }
  if (entry.hasDefault) {
    if (IsCharacterType(entry.type)) {
      // Backslashes escape quotes in some databases' string literals, so doubling quotes alone
      // would not keep such a default inside its quotes.
      if (entry.defaultValue.find('\\') != std::string::npos || HasControlCharacter(entry.defaultValue)) {
        return "the default of column " + name + " holds a backslash or a control character";
      }
    } else if (!IsNumberText(entry.defaultValue)) {
      return "the default \"" + Printable(entry.defaultValue) + "\" of column " + name +
             " is not a number, and its type \"" + Printable(entry.type) + "\" is not a character type";
    }
  }
  return {};
}

namespace {

// Reads one line of at most `limit` characters (line end removed). A longer line is read to its end
// and discarded, and `tooLong` is set. False at the end of the input.
bool ReadBoundedLine(std::istream& in, std::string& line, std::size_t limit, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  while (true) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < limit + 1) {
      line += static_cast<char>(c);
    } else {
      tooLong = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > limit) tooLong = true;
  return any;
}

}  // namespace

ColumnListResult ParseColumnList(std::istream& in) {
  ColumnListResult result;
  std::string line;
  std::size_t lineNumber = 0;
  bool tooLong = false;
  while (ReadBoundedLine(in, line, kMaxLineLength, tooLong)) {
    ++lineNumber;
    if (tooLong) {
      // Taking such a line in pieces would make entries nobody wrote and cut the first one short.
      result.status = ColumnListStatus::kRefused;
      result.line = lineNumber;
      result.problem = "the line is longer than " + std::to_string(kMaxLineLength) + " characters";
      result.entries.clear();
      return result;
    }
    ColumnEntry entry;
    bool noComma = false;
    if (!ParseColumnLine(line, entry, noComma)) continue;
    if (noComma) {
      result.status = ColumnListStatus::kNoComma;
      result.line = lineNumber;
      result.entries.clear();
      return result;
    }
    std::string problem = CheckColumnEntry(entry);
    if (!problem.empty()) {
      result.status = ColumnListStatus::kRefused;
      result.line = lineNumber;
      result.problem = problem;
      result.entries.clear();
      return result;
    }
    result.entries.push_back(std::move(entry));
  }
  if (in.bad()) {
    result.status = ColumnListStatus::kUnreadable;
    result.entries.clear();
    return result;
  }
  if (result.entries.empty()) result.status = ColumnListStatus::kNoEntries;
  return result;
}

ColumnListResult ReadColumnListFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ColumnListResult result;
    result.status = ColumnListStatus::kUnreadable;
    return result;
  }
  return ParseColumnList(in);
}

}  // namespace colupdate
