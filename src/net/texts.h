// Texts by number, error texts and the numbered-template formatter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace tralbex {

struct TextEntry {
  unsigned id;
  const char* text;
};

// The compiled-in table, gathered from every subsystem's strings.inc at build time.
extern const TextEntry kTextTable[];
extern const std::size_t kTextTableSize;

// The text of string `id`, or nullptr when there is none.
const char* FindText(unsigned id);

// Copies string `id` into buffer (at most size - 1 characters and a terminating zero) and returns 1.
// A missing id yields "<id> DEBUG - Unable to load string" cut to fit, and 0. size 0 writes nothing.
int LoadText(unsigned id, char* buffer, std::size_t size);

// String `id`, or the fallback text above when it is missing.
std::string LoadText(unsigned id);

// The text of an error or status number ("[%d]" when the number has none), at most 249 characters.
std::string ErrorText(int code);
char* ErrorText(char* buffer, int code);  // buffer of at least 250 characters

// One argument of FormatTemplate: a text or a number.
using FormatArg = std::variant<std::string_view, long long, unsigned long long, double>;

// A small set of helpers so callers can write FormatTemplate(out, t, {Arg(host), Arg(n)}).
inline FormatArg Arg(std::string_view s) { return s; }
inline FormatArg Arg(const std::string& s) { return std::string_view(s); }
inline FormatArg Arg(const char* s) { return std::string_view(s ? s : ""); }
inline FormatArg Arg(int v) { return static_cast<long long>(v); }
inline FormatArg Arg(long v) { return static_cast<long long>(v); }
inline FormatArg Arg(long long v) { return v; }
inline FormatArg Arg(unsigned v) { return static_cast<unsigned long long>(v); }
inline FormatArg Arg(unsigned long v) { return static_cast<unsigned long long>(v); }
inline FormatArg Arg(unsigned long long v) { return v; }
inline FormatArg Arg(double v) { return v; }

// Fills a template in the message-formatter insert syntax: %1..%99 name arguments by position, each
// optionally followed by a printf conversion between exclamation marks (%1!-12s!, %2!u!, %3!ld!); an
// insert without a conversion is a text; %% is a percent sign; other characters, line breaks included,
// are copied. Returns 1 with `out` replaced by the result, or 0 with `out` unchanged when an insert
// names a missing argument or has a conversion outside the supported set (flags -+ #0, width,
// precision, length modifiers h l ll I64, and the conversions d i u x X o c s e f g).
int FormatTemplate(std::string& out, std::string_view tmpl, std::initializer_list<FormatArg> args);

// FormatTemplate with the template of string `id`; the empty text when formatting fails.
std::string FormatText(unsigned id, std::initializer_list<FormatArg> args);

// FormatText for the texts whose inserts are printf conversions (%s, %u, %-15s ...) instead of %1 ..:
// each conversion takes the next text of `args` as it stands (flags and width are not applied); a
// conversion without an argument left inserts nothing, and %% is a percent sign.
std::string FormatPrintfText(unsigned id, std::initializer_list<std::string_view> args);

}  // namespace tralbex
