#include "net/texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tralbex {

namespace {

const std::unordered_map<unsigned, const char*>& Index() {
  static const auto* index = [] {
    auto* m = new std::unordered_map<unsigned, const char*>();
    m->reserve(kTextTableSize);
    for (std::size_t i = 0; i < kTextTableSize; ++i) m->emplace(kTextTable[i].id, kTextTable[i].text);
    return m;
  }();
  return *index;
}

constexpr std::size_t kErrorTextMax = 249;

}  // namespace

const char* FindText(unsigned id) {
  const auto& index = Index();
  auto it = index.find(id);
  return it == index.end() ? nullptr : it->second;
}

int LoadText(unsigned id, char* buffer, std::size_t size) {
  if (size == 0 || buffer == nullptr) return 0;
  if (const char* text = FindText(id)) {
    std::size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return 1;
  }
  char fallback[64];
  std::snprintf(fallback, sizeof fallback, "%u DEBUG - Unable to load string", id);
  std::size_t n = std::min(std::strlen(fallback), size - 1);
  std::memcpy(buffer, fallback, n);
  buffer[n] = '\0';
  return 0;
}

std::string LoadText(unsigned id) {
  if (const char* text = FindText(id)) return text;
  char fallback[64];
  std::snprintf(fallback, sizeof fallback, "%u DEBUG - Unable to load string", id);
  return fallback;
}

std::string ErrorText(int code) {
  // Only the error and status numbers have texts here; a negative code must never alias a string id.
  if (code > 0) {
    if (const char* text = FindText(static_cast<unsigned>(code))) {
      if ((code >= 10004 && code <= 10101) || (code >= 11001 && code <= 11255))
        return std::string(text).substr(0, kErrorTextMax);
    }
  }
  // Built by appending: GCC 12 at -O3 misreads a literal plus a temporary as an overlapping copy.
  std::string text = "[";
  text += std::to_string(code);
  text += ']';
  return text;
}

char* ErrorText(char* buffer, int code) {
  std::string text = ErrorText(code);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

namespace {

// Formats one insert with its printf conversion `conv` (between the exclamation marks, e.g. "-12s").
bool FormatInsert(std::string& out, std::string_view conv, const FormatArg& arg) {
  if (conv.empty() || conv.size() > 24) return false;
  char type = conv.back();
  std::string printfFormat = "%";
  std::size_t i = 0;
  while (i + 1 < conv.size() && std::strchr("-+ #0", conv[i])) printfFormat += conv[i++];
  while (i + 1 < conv.size() && (std::isdigit(static_cast<unsigned char>(conv[i])) || conv[i] == '.'))
    printfFormat += conv[i++];
  // Length modifiers are accepted and replaced by the width the argument really has.
  std::string_view rest = conv.substr(i, conv.size() - 1 - i);
  if (!(rest.empty() || rest == "h" || rest == "hh" || rest == "l" || rest == "ll" || rest == "I64" ||
        rest == "L"))
    return false;

  char buf[512];
  int n = -1;
  switch (type) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c': {
      long long sv = 0;
      unsigned long long uv = 0;
      if (auto* p = std::get_if<long long>(&arg)) sv = *p, uv = static_cast<unsigned long long>(*p);
      else if (auto* q = std::get_if<unsigned long long>(&arg)) uv = *q, sv = static_cast<long long>(*q);
      else if (auto* d = std::get_if<double>(&arg)) sv = static_cast<long long>(*d), uv = static_cast<unsigned long long>(sv);
      else return false;
      if (type == 'c') {
        printfFormat += 'c';
        n = std::snprintf(buf, sizeof buf, printfFormat.c_str(), static_cast<int>(sv));
      } else if (type == 'd' || type == 'i') {
        printfFormat += "lld";
        n = std::snprintf(buf, sizeof buf, printfFormat.c_str(), sv);
      } else {
        // %u of a 32-bit value shows it as the unsigned 32-bit number it was, as printf would.
        if (rest.empty() || rest == "h" || rest == "l") uv &= 0xFFFFFFFFull;
        printfFormat += "ll";
        printfFormat += type;
        n = std::snprintf(buf, sizeof buf, printfFormat.c_str(), uv);
      }
      break;
    }
    case 'e':
    case 'f':
    case 'g': {
      double v = 0;
      if (auto* d = std::get_if<double>(&arg)) v = *d;
      else if (auto* p = std::get_if<long long>(&arg)) v = static_cast<double>(*p);
      else if (auto* q = std::get_if<unsigned long long>(&arg)) v = static_cast<double>(*q);
      else return false;
      printfFormat += type;
      n = std::snprintf(buf, sizeof buf, printfFormat.c_str(), v);
      break;
    }
    case 's': {
      std::string text;
      if (auto* s = std::get_if<std::string_view>(&arg)) text.assign(*s);
      else if (auto* p = std::get_if<long long>(&arg)) text = std::to_string(*p);
      else if (auto* q = std::get_if<unsigned long long>(&arg)) text = std::to_string(*q);
      else return false;
      printfFormat += 's';
      // Texts can be longer than the local buffer: measure first.
      int need = std::snprintf(nullptr, 0, printfFormat.c_str(), text.c_str());
      if (need < 0) return false;
      std::string tmp(static_cast<std::size_t>(need) + 1, '\0');
      std::snprintf(tmp.data(), tmp.size(), printfFormat.c_str(), text.c_str());
      tmp.resize(static_cast<std::size_t>(need));
      out += tmp;
      return true;
    }
    default:
      return false;
  }
  if (n < 0) return false;
  out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
  return true;
}

}  // namespace

int FormatTemplate(std::string& out, std::string_view tmpl, std::initializer_list<FormatArg> args) {
  std::string result;
  result.reserve(tmpl.size() + 64);
  const FormatArg* argv = args.begin();
  const std::size_t argc = args.size();
  for (std::size_t i = 0; i < tmpl.size();) {
    char c = tmpl[i];
    if (c != '%') {
      result += c;
      ++i;
      continue;
    }
    if (i + 1 >= tmpl.size()) return 0;
    char next = tmpl[i + 1];
    if (next == '%') {
      result += '%';
      i += 2;
      continue;
    }
    if (next < '1' || next > '9') return 0;
    std::size_t j = i + 1;
    unsigned index = 0;
    while (j < tmpl.size() && j < i + 3 && std::isdigit(static_cast<unsigned char>(tmpl[j])))
      index = index * 10 + static_cast<unsigned>(tmpl[j++] - '0');
    if (index == 0 || index > argc) return 0;
    const FormatArg& arg = argv[index - 1];
    std::string_view conv = "s";
    if (j < tmpl.size() && tmpl[j] == '!') {
      std::size_t close = tmpl.find('!', j + 1);
      if (close == std::string_view::npos) return 0;
      conv = tmpl.substr(j + 1, close - j - 1);
      j = close + 1;
    }
    if (!FormatInsert(result, conv, arg)) return 0;
    i = j;
  }
  out = std::move(result);
  return 1;
}

std::string FormatText(unsigned id, std::initializer_list<FormatArg> args) {
  std::string out;
  if (!FormatTemplate(out, LoadText(id), args)) return {};
  return out;
}

std::string FormatPrintfText(unsigned id, std::initializer_list<std::string_view> args) {
  const std::string tmpl = LoadText(id);
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '%' || i + 1 >= tmpl.size()) {
      out += tmpl[i];
      continue;
    }
    if (tmpl[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // A conversion: flags, width and length letters up to its type letter; each takes the next text.
    std::size_t j = i + 1;
    while (j < tmpl.size() && std::strchr("-+ #0123456789.hlL", tmpl[j])) ++j;
    if (j >= tmpl.size()) {
      out.append(tmpl, i, std::string::npos);
      break;
    }
    if (next != args.end()) out += *next++;
    i = j;
  }
  return out;
}

}  // namespace tralbex
