#include "colupdate/statements.h"

#include <cctype>

namespace colupdate {
namespace {

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Reads "digits" at text[i..]; returns the count read.
std::size_t SkipDigits(std::string_view text, std::size_t& i) {
  std::size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i - start;
}

}  // namespace

bool IsPlainIdentifier(std::string_view text) {
  if (text.empty() || text.size() > kMaxLineLength || IsDigit(text.front())) return false;
  for (char c : text) {
    if (!IsWordChar(c)) return false;
  }
  return true;
}

bool IsTypeText(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  bool sizeSeen = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsLetter(text[i])) return false;
    while (i < text.size() && IsWordChar(text[i])) ++i;
    if (i < text.size() && text[i] == '(') {
      if (sizeSeen) return false;
      sizeSeen = true;
      ++i;
      if (SkipDigits(text, i) == 0) return false;
      if (i < text.size() && text[i] == ',') {
        ++i;
        if (SkipDigits(text, i) == 0) return false;
      }
      if (i >= text.size() || text[i] != ')') return false;
      ++i;
    }
    if (i == text.size()) break;
    if (!IsBlank(text[i])) return false;
    while (i < text.size() && IsBlank(text[i])) ++i;
  }
  return true;
}

bool IsNumberText(std::string_view text) {
  text = TrimBlanks(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = SkipDigits(text, i);
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += SkipDigits(text, i);
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (SkipDigits(text, i) == 0) return false;
  }
  return i == text.size();
}

bool IsCharacterType(std::string_view type) {
  return StartsWithNoCase(type, "char") || StartsWithNoCase(type, "varc");
}

bool IsSafeDataSourceName(std::string_view dsn) {
  static constexpr std::string_view kReserved = ";{}[]()=,?*!@\\";
  for (char c : dsn) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    if (kReserved.find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string BuildAddList(const std::vector<ColumnEntry>& columns, bool secondRound) {
  std::string list;
  for (const ColumnEntry& column : columns) {
    if (column.present) continue;
    if (!list.empty()) list += ',';
    list += column.name;
    list += ' ';
    if (secondRound && StartsWithNoCase(column.type, "varchar")) {
      // Some databases know the variable-length character type only under this name.
      list += "VARCHAR2";
      std::size_t open = column.type.find('(');
      if (open != std::string::npos) list += column.type.substr(open);
    } else {
      list += column.type;
    }
  }
  return list;
}

std::string BuildSetList(const std::vector<ColumnEntry>& columns) {
  std::string list;
  for (const ColumnEntry& column : columns) {
    if (column.present || !column.hasDefault) continue;
    if (!list.empty()) list += ',';
    list += column.name;
    list += '=';
    if (IsCharacterType(column.type)) {
      list += '\'';
      for (char c : column.defaultValue) {
        if (c == '\'') list += '\'';
        list += c;
      }
      list += '\'';
    } else {
      list += column.defaultValue;
    }
  }
  return list;
}

std::string AlterStatement(std::string_view table, std::string_view addList, bool parenthesised) {
  std::string text = "ALTER TABLE ";
  text += table;
  text += parenthesised ? " ADD (" : " ADD ";
  text += addList;
  if (parenthesised) text += ')';
  return text;
}

std::string UpdateStatement(std::string_view table, std::string_view setList) {
  std::string text = "UPDATE ";
  text += table;
  text += " SET ";
  text += setList;
  return text;
}

}  // namespace colupdate
