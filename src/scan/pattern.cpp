// The probe pattern language (MatchExpectation) and the send-text escapes (ExpandSendText).
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/probes.h"

namespace tralbex {

namespace {

// One element of a pattern with its quantifier.
struct Element {
  enum Kind { Literal, Any, Class, Group } kind = Literal;
  unsigned char ch = 0;      // Literal
  char cls = 0;              // Class: d s p w, upper case for the complement
  std::vector<std::string_view> alternatives;  // Group
  std::size_t min = 1, max = 1;                // quantifier; max npos = unbounded
  std::size_t next = 0;                        // pattern index after the element and its quantifier
};

constexpr std::size_t kUnbounded = std::string_view::npos;

bool InClass(char cls, unsigned char c) {
  bool in = false;
  switch (std::tolower(static_cast<unsigned char>(cls))) {
    case 'd': in = std::isdigit(c) != 0; break;
    case 's': in = std::isspace(c) != 0; break;
    case 'p': in = std::ispunct(c) != 0; break;
    case 'w': in = std::isalnum(c) != 0; break;
  }
  return std::isupper(static_cast<unsigned char>(cls)) ? !in : in;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at pos (at least one present) as a value modulo 256; pos moves past them.
unsigned char ReadCode(std::string_view text, std::size_t& pos) {
  unsigned value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = (value * 10 + static_cast<unsigned>(text[pos] - '0')) % 256;
    ++pos;
  }
  return static_cast<unsigned char>(value);
}

class Matcher {
 public:
  Matcher(std::string_view reply, bool caseSensitive) : reply_(reply), caseSensitive_(caseSensitive) {}

  using Continuation = std::function<bool(std::size_t)>;

  // True when `pat` matches at reply position `rp` and `k` accepts the position after it.
  bool Sequence(std::string_view pat, std::size_t rp, int depth, const Continuation& k) {
    if (++steps_ > kMaxMatchSteps || depth > kMaxPatternDepth) {
      exhausted_ = true;
      return false;
    }
    if (pat.empty()) return k(rp);
    Element e;
    if (!Parse(pat, e)) return false;
    const std::string_view rest = pat.substr(e.next);

    // ".*": the rest is searched anywhere further on; at the end it takes what remains.
    if (e.kind == Element::Any && e.min == 0 && e.max == kUnbounded) {
      if (rest.empty()) {
        for (std::size_t p = reply_.size() + 1; p-- > rp;) {
          if (k(p)) return true;
          if (exhausted_) return false;
        }
        return false;
      }
      for (std::size_t p = rp; p <= reply_.size(); ++p) {
        if (Sequence(rest, p, depth + 1, k)) return true;
        if (exhausted_) return false;
      }
      return false;
    }

    if (e.kind == Element::Group && e.min == 1 && e.max == 1) {
      // A plain group: each alternative in turn, with the rest of the pattern after it.
      for (std::string_view alt : e.alternatives) {
        if (Sequence(alt, rp, depth + 1, [&](std::size_t after) { return Sequence(rest, after, depth + 1, k); }))
          return true;
        if (exhausted_) return false;
      }
      return false;
    }

    // Any other repetition is possessive: take as many as possible, give none back.
    std::size_t count = 0;
    std::size_t p = rp;
    while (count < e.max) {
      std::size_t after = 0;
      if (!One(e, p, depth, after) || after == p) break;
      p = after;
      ++count;
      if (exhausted_) return false;
    }
    if (count < e.min) return false;
    return Sequence(rest, p, depth + 1, k);
  }

  bool exhausted() const { return exhausted_; }

 private:
  // Matches one repetition of e at p; `after` receives the position after it.
  bool One(const Element& e, std::size_t p, int depth, std::size_t& after) {
    if (e.kind == Element::Group) {
      for (std::string_view alt : e.alternatives) {
        if (Sequence(alt, p, depth + 1, [&](std::size_t end) {
              after = end;
              return true;
            }))
          return true;
        if (exhausted_) return false;
      }
      return false;
    }
    if (p >= reply_.size()) return false;
    const auto c = static_cast<unsigned char>(reply_[p]);
    bool ok = false;
    switch (e.kind) {
      case Element::Any: ok = true; break;
      case Element::Class: ok = InClass(e.cls, c); break;
      case Element::Literal:
        ok = caseSensitive_ ? c == e.ch : std::tolower(c) == std::tolower(e.ch);
        break;
      case Element::Group: break;
    }
    if (ok) after = p + 1;
    return ok;
  }

  // Reads the element at the start of pat and its quantifier.
  static bool Parse(std::string_view pat, Element& e) {
    std::size_t i = 0;
    const char c = pat[i];
    if (c == '.') {
      e.kind = Element::Any;
      ++i;
    } else if (c == '\\' && i + 1 < pat.size()) {
      const char n = pat[i + 1];
      if (std::strchr("dspwDSPW", n) != nullptr && n != '\0') {
        e.kind = Element::Class;
        e.cls = n;
      } else {
        e.kind = Element::Literal;
        e.ch = static_cast<unsigned char>(n);
      }
      i += 2;
    } else if (c == '%' && i + 1 < pat.size() && IsDigit(pat[i + 1])) {
      ++i;
      e.kind = Element::Literal;
      e.ch = ReadCode(pat, i);
    } else if (c == '(') {
      // Find the matching parenthesis and split at the bars of this level.
      int level = 0;
      std::size_t start = 1;
      std::size_t j = 0;
      for (; j < pat.size(); ++j) {
        const char x = pat[j];
        if (x == '\\') {
          ++j;
          continue;
        }
        if (x == '(') {
          ++level;
        } else if (x == ')') {
          if (--level == 0) break;
        } else if (x == '|' && level == 1) {
          e.alternatives.push_back(pat.substr(start, j - start));
          start = j + 1;
        }
      }
      if (j >= pat.size()) {  // no closing parenthesis: a plain character
        e.alternatives.clear();
        e.kind = Element::Literal;
        e.ch = '(';
        i = 1;
      } else {
        e.alternatives.push_back(pat.substr(start, j - start));
        e.kind = Element::Group;
        i = j + 1;
      }
    } else {
      e.kind = Element::Literal;
      e.ch = static_cast<unsigned char>(c);
      ++i;
    }

    // The quantifier.
    if (i < pat.size()) {
      if (pat[i] == '*') {
        e.min = 0;
        e.max = kUnbounded;
        ++i;
      } else if (pat[i] == '+') {
        e.min = 1;
        e.max = kUnbounded;
        ++i;
      } else if (pat[i] == '{') {
        std::size_t j = i + 1;
        std::size_t n = 0, m = 0;
        bool haveN = false, comma = false, haveM = false;
        while (j < pat.size() && IsDigit(pat[j])) {
          n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(pat[j] - '0'), 100000);
          haveN = true;
          ++j;
        }
        if (j < pat.size() && pat[j] == ',') {
          comma = true;
          ++j;
          while (j < pat.size() && IsDigit(pat[j])) {
            m = std::min<std::size_t>(m * 10 + static_cast<std::size_t>(pat[j] - '0'), 100000);
            haveM = true;
            ++j;
          }
        }
        if (haveN && j < pat.size() && pat[j] == '}') {
          e.min = n;
          e.max = comma ? (haveM ? m : kUnbounded) : n;
          i = j + 1;
        }  // otherwise "{" is an element of its own, read next time
      }
    }
    e.next = i;
    return true;
  }

  std::string_view reply_;
  bool caseSensitive_;
  long steps_ = 0;
  bool exhausted_ = false;
};

}  // namespace

bool MatchExpectation(std::string_view pattern, std::string_view reply) {
  if (pattern.size() > kMaxPatternLength) return false;
  bool negate = false;
  bool caseSensitive = false;
  if (!pattern.empty() && pattern.front() == '!') {
    negate = true;
    pattern.remove_prefix(1);
  }
  if (!pattern.empty() && (pattern.front() == '=' || pattern.front() == '~')) {
    caseSensitive = pattern.front() == '=';
    pattern.remove_prefix(1);
  }
  if (reply.empty()) return false;  // also under negation

  std::string text(reply);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  Matcher m(text, caseSensitive);
  bool found = false;
  for (std::size_t start = 0; start < text.size() && !found && !m.exhausted(); ++start) {
    found = m.Sequence(pattern, start, 0, [](std::size_t) { return true; });
  }
  if (m.exhausted()) return false;
  return negate ? !found : found;
}

std::size_t ExpandSendText(std::string& out, std::string_view text) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char n = text[i + 1];
      i += 2;
      if (n == '\\') {
        out += '\\';
        continue;
      }
      const auto up = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(n)));
      if (up == 'N') {
        out += '\n';
      } else if (up == 'R') {
        out += '\r';
      } else if (up == 'T') {
        out += '\t';
      } else {
        out += static_cast<char>(static_cast<unsigned char>(up - 64));
      }
    } else if (c == '%') {
      ++i;
      if (i < text.size() && IsDigit(text[i])) out += static_cast<char>(ReadCode(text, i));
    } else {
      out += c;
      ++i;
    }
  }
  return out.size();
}

std::string ExpandSendText(std::string_view text) {
  std::string out;
  ExpandSendText(out, text);
  return out;
}

}  // namespace tralbex
