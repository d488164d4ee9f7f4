#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "scan/probes.h"

namespace tralbex {
namespace {

struct MatchCase {
  const char* what;
  std::string pattern;
  std::string reply;
  bool met;
};

const MatchCase kMatchCases[] = {
    // Search and the empty reply.
    {"dot needs one character", ".", "", false},
    {"dot meets any character", ".", "x", true},
    {"a digit found anywhere", "2", "abc2def", true},
    {"a digit that is not there", "2", "abcdef", false},
    {"empty pattern, some reply", "", "abc", true},
    {"empty pattern, empty reply", "", "", false},
    // Prefixes.
    {"no prefix ignores case", "h", "H", true},
    {"tilde ignores case", "~h", "H", true},
    {"equals keeps case", "=h", "H", false},
    {"equals, same case", "=H", "H", true},
    {"negated, absent", "!x", "abc", true},
    {"negated, present", "!x", "xyz", false},
    {"negated never met by an empty reply", "!x", "", false},
    {"negated and case-sensitive", "!=a", "A", true},
    {"negated tilde", "!~a", "A", false},
    // CR and LF count as blanks.
    {"LF is a blank", "a b", "a\nb", true},
    {"CR LF are two blanks", "a  b", "a\r\nb", true},
    {"CR LF are not one blank", "a b", "a\r\nb", false},
    // Classes and escapes.
    {"digit class", "\\d", "abc7", true},
    {"digit class, no digit", "\\d", "abc", false},
    {"non-digit class", "\\D", "123", false},
    {"non-digit class found", "\\D", "12a", true},
    {"space class", "\\s", "a b", true},
    {"space class, none", "\\s", "ab", false},
    {"non-space class", "\\S", "   ", false},
    {"punctuation class", "\\p", "a,b", true},
    {"punctuation class, none", "\\p", "abc", false},
    {"non-punctuation class", "\\P", ".,;", false},
    {"word class", "\\w", "!a!", true},
    {"word class, none", "\\w", "!!!", false},
    {"non-word class", "\\W", "abc", false},
    {"escaped dot is a dot", "\\.", "a.c", true},
    {"escaped dot is not any character", "\\.", "abc", false},
    {"escaped sign is itself", "\\(", "f(x)", true},
    {"escaped plus", "\\+OK", "+OK ready", true},
    {"trailing backslash is itself", "a\\", "a\\", true},
    {"percent code", "%65", "xAx", true},
    {"percent code without case", "%97", "A", true},
    {"percent code with case", "=%97", "A", false},
    {"percent code modulo 256", "%321", "A", true},
    {"percent without digits is itself", "%", "50%", true},
    // Quantifiers.
    {"star, zero times", "a*b", "b", true},
    {"plus needs one", "ab+c", "ac", false},
    {"plus, several", "ab+c", "abbbc", true},
    {"star gives nothing back", "a*a", "aaa", false},
    {"plus gives nothing back", "\\d+5", "12345", false},
    {"dot-star searches the rest", ".*5", "12345", true},
    {"dot-star between", "a.*z", "a123z", true},
    {"dot-star, rest missing", "a.*z", "a123", false},
    {"dot-star at the end takes nothing too", "ab.*", "ab", true},
    {"braces, within range", "\\d{2,3}x", "12x", true},
    {"braces, too few", "\\d{2,3}x", "a1x", false},
    {"braces, exact count", "a{3}", "xaaa", true},
    {"braces, exact count short", "a{3}", "aab", false},
    {"braces, open upper bound", "a{2,}", "a", false},
    {"braces, open upper bound met", "a{2,}", "aa", true},
    {"braces never give back", "a{1,5}a", "aaa", false},
    {"unclosed brace is itself", "a{2", "a{2", true},
    // Groups.
    {"alternatives", "(foo|bar)d", "bard", true},
    {"no alternative fits", "(foo|bar)d", "bazd", false},
    {"alternatives tried in turn", "(ab|a)c", "ac", true},
    {"group with case", "=(A|B)", "b", false},
    {"group plus", "(ab)+c", "ababc", true},
    {"group star, zero times", "x(ab)*c", "xc", true},
    {"group of alternatives repeated", "(a|b)+c", "abbac", true},
    {"nested groups", "((a|b)c|d)e", "bce", true},
    {"unclosed group is itself", "(ab", "(ab", true},
    {"service greeting", "^?220", "220 ready", false},  // "^" is a plain character here
    {"service greeting found", "220 .*ready", "220 mail.example ESMTP ready\r\n", true},
};

TEST(MatchExpectation, Table) {
  for (const auto& c : kMatchCases) {
    EXPECT_EQ(MatchExpectation(c.pattern, c.reply), c.met)
        << c.what << ": pattern \"" << c.pattern << "\" reply \"" << c.reply << "\"";
  }
}

TEST(MatchExpectation, BoundedPatternsAndWork) {
  const std::string longPattern(kMaxPatternLength + 1, 'a');
  EXPECT_FALSE(MatchExpectation(longPattern, longPattern));
  const std::string deep = std::string(kMaxPatternDepth + 4, '(') + "a" + std::string(kMaxPatternDepth + 4, ')');
  EXPECT_FALSE(MatchExpectation(deep, "a"));
  // Many dot-stars over a long reply would take for ever without the step bound.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(MatchExpectation(".*a.*a.*a.*a.*a.*a.*b", std::string(1000, 'a')));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

struct ExpandCase {
  const char* what;
  std::string text;
  std::string bytes;
};

const ExpandCase kExpandCases[] = {
    {"plain text", "abc", "abc"},
    {"empty text", "", ""},
    {"LF", "\\n", "\n"},
    {"LF upper case", "\\N", "\n"},
    {"CR LF", "QUIT\\r\\n", "QUIT\r\n"},
    {"TAB", "a\\tb", "a\tb"},
    {"backslash", "\\\\", "\\"},
    {"two backslashes then n", "\\\\n", "\\n"},
    {"control C", "\\c", "\x03"},
    {"control C upper case", "\\C", "\x03"},
    {"escape", "\\[", "\x1b"},
    {"NUL", "\\@", std::string(1, '\0')},
    {"decimal bytes", "%65%66", "AB"},
    {"decimal zero", "%0", std::string(1, '\0')},
    {"decimal modulo 256", "%300", ","},
    {"percent at the end dropped", "100%", "100"},
    {"percent before a letter dropped", "%x", "x"},
    {"trailing backslash kept", "a\\", "a\\"},
};

TEST(ExpandSendText, Table) {
  for (const auto& c : kExpandCases) {
    std::string out = "old";
    EXPECT_EQ(ExpandSendText(out, c.text), c.bytes.size()) << c.what;
    EXPECT_EQ(out, c.bytes) << c.what;
  }
}

}  // namespace
}  // namespace tralbex
