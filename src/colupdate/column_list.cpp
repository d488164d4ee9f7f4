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
  if (!IsPlainIdentifier(entry.name)) {
    return "the column name \"" + entry.name +
           "\" is not a plain identifier (letters, digits and underscores, not beginning with a digit)";
  }
  if (entry.type.size() > kMaxTypeLength) {
    return "the type of column " + entry.name + " is longer than " + std::to_string(kMaxTypeLength) +
           " characters";
  }
  if (!IsTypeText(entry.type)) {
    return "the type \"" + entry.type + "\" of column " + entry.name +
           " is not a type name with an optional size such as varchar(30)";
  }
  if (entry.hasDefault) {
    if (IsCharacterType(entry.type)) {
      // Backslashes escape quotes in some databases' string literals, so doubling quotes alone
      // would not keep such a default inside its quotes.
      if (entry.defaultValue.find('\\') != std::string::npos || HasControlCharacter(entry.defaultValue)) {
        return "the default of column " + entry.name + " holds a backslash or a control character";
      }
    } else if (!IsNumberText(entry.defaultValue)) {
      return "the default \"" + entry.defaultValue + "\" of column " + entry.name +
             " is not a number, and its type \"" + entry.type + "\" is not a character type";
    }
  }
  return {};
}

ColumnListResult ParseColumnList(std::istream& in) {
  ColumnListResult result;
  std::string full;
  std::size_t lineNumber = 0;
  while (std::getline(in, full)) {
    if (!full.empty() && full.back() == '\r') full.pop_back();
    // A long line is taken in pieces, each of them a line of its own.
    std::size_t offset = 0;
    do {
      std::string piece = full.substr(offset, kMaxLineLength);
      offset += kMaxLineLength;
      ++lineNumber;
      ColumnEntry entry;
      bool noComma = false;
      if (!ParseColumnLine(piece, entry, noComma)) continue;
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
    } while (offset < full.size());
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
