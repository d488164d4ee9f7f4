#include "colupdate/trace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace colupdate {
namespace {

bool MatchesAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

}  // namespace

std::string RedactSecrets(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t keyLength = 0;
    bool wordStart = i == 0 || !IsNameChar(text[i - 1]);
    if (wordStart && MatchesAt(text, i, "PASSWORD=")) keyLength = 9;
    if (wordStart && MatchesAt(text, i, "PWD=")) keyLength = 4;
    if (keyLength == 0) {
      out += text[i++];
      continue;
    }
    out.append(text.substr(i, keyLength));
    i += keyLength;
    if (i < text.size() && text[i] == '{') {
      std::size_t close = text.find('}', i);
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      while (i < text.size() && text[i] != ';' && text[i] != '\r' && text[i] != '\n') ++i;
    }
    out += "***";
  }
  return out;
}

Trace Trace::FromEnvironment() {
  const char* on = std::getenv(kTraceVariable);
  if (on == nullptr || *on == '\0') return Trace();
  return Trace([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });
}

void Trace::Write(std::string_view text) const {
  if (sink_) sink_(RedactSecrets(text));
}

}  // namespace colupdate
