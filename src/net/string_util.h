// Small text helpers shared by the parsers and the front ends. ASCII only: the protocols and files
// read here spell their keywords, names and options in ASCII, so case is folded for A-Z alone and no
// locale is consulted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tralbex {

// Space, tab, CR, LF, form feed and vertical tab.
inline constexpr std::string_view kBlanks = " \t\r\n\f\v";

// `text` without the characters of `blanks` at either end.
std::string_view Trim(std::string_view text, std::string_view blanks = kBlanks);

char AsciiLower(char c);
std::string AsciiLowerCopy(std::string_view text);

// Equal, or `text` starts with `prefix`, comparing A-Z as a-z.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Ordering with A-Z taken as a-z, then by length (a prefix first): a strict weak order for sorting.
bool LessNoCase(std::string_view a, std::string_view b);

// Appends the UTF-8 form of code point `cp` (a Unicode scalar value; the callers check the range).
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace tralbex
