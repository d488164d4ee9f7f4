#include "net/escape.h"

namespace tralbex {

void AppendByteEscape(std::string& out, uint8_t byte, bool twoDigits) {
  out += '<';
  if (twoDigits && byte < 10) out += '0';
  out += std::to_string(byte);
  out += '>';
}

std::size_t Utf8PrintableLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(bytes[0]);
  std::size_t length = 0;
  uint32_t code = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code = b0 & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8; C1 controls are controls.
  static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if (code < 0xA0) return 0;
  return length;
}

void AppendEscapedText(std::string& out, std::string_view bytes, const EscapeRule& rule) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    const bool passes = (b >= 0x20 && b < 0x7F) || (b == '\t' && rule.tab) || (b == '\r' && rule.cr) ||
                        (b == '\n' && rule.lf) || (b == 0x7F && rule.del);
    if (passes) {
      out += bytes[i++];
      continue;
    }
    if (rule.utf8 && b >= 0x80) {
      if (const std::size_t n = Utf8PrintableLength(bytes.substr(i)); n != 0) {
        out.append(bytes.substr(i, n));
        i += n;
        continue;
      }
    }
    AppendByteEscape(out, b, rule.twoDigits);
    ++i;
  }
}

std::string EscapeText(std::string_view bytes, const EscapeRule& rule) {
  std::string out;
  out.reserve(bytes.size());
  AppendEscapedText(out, bytes, rule);
  return out;
}

}  // namespace tralbex
