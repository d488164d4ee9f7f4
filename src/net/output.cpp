#include "net/output.h"

#include <algorithm>

#include "net/escape.h"

namespace tralbex {

namespace {

void AppendPiece(OutputWindow* window, std::string_view piece) {
  if (window == nullptr || !window->Alive()) return;
  std::size_t drop = 0;
  if (window->Length() + piece.size() > kOutputCap) drop = 2 * piece.size();
  window->Insert(piece, drop);
}

}  // namespace

void AppendOutput(OutputWindow* window, std::string_view text) {
  // Iterative form of "append up to a bare LF, then CR LF, then the rest the same way".
  while (true) {
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos || (lf > 0 && text[lf - 1] == '\r')) {
      AppendPiece(window, text);
      return;
    }
    AppendPiece(window, text.substr(0, lf));
    AppendPiece(window, "\r\n");
    text.remove_prefix(lf + 1);
    if (text.empty()) return;
  }
}

std::string EscapeReceived(const char* bytes, std::size_t length) {
  std::string out;
  if (bytes == nullptr) return out;
  if (length == 0) {
    while (length < kEscapedMaxBytes && bytes[length] != '\0') ++length;
  }
  length = std::min(length, kEscapedMaxBytes);
  const std::size_t room = kEscapedBuffer - 1;  // the terminating zero of the original buffer
  out.reserve(room);
  for (std::size_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::string piece;
    if (b >= 32 && b < 128) {
      piece.assign(1, static_cast<char>(b));
    } else if (b == '\n') {
      piece = "\r\n";
    } else if (b == '\r') {
      continue;
    } else {
      AppendByteEscape(piece, b);
    }
    if (out.size() + piece.size() > room) break;  // never past the buffer, never half an escape
    out += piece;
  }
  return out;
}

void AppendEscaped(OutputWindow* window, const char* bytes, std::size_t length) {
  if (window == nullptr || !window->Alive() || bytes == nullptr) return;
  if (length == 0 && bytes[0] == '\0') return;
  std::string text = EscapeReceived(bytes, length);
  if (!text.empty()) window->Insert(text, 0);
}

void ClearOutput(OutputWindow* window) {
  if (window != nullptr && window->Alive()) window->SetText("");
}

std::string CleanHostName(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  text = text.substr(0, 255);
  if (std::size_t scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  if (text.starts_with("//")) text.remove_prefix(2);
  if (std::size_t slash = text.find('/'); slash != std::string_view::npos) text = text.substr(0, slash);
  text = text.substr(0, 128);
  if (text == "0.0.0.0") return {};
  return std::string(text);
}

std::string MakePrintable(std::string_view bytes) { return EscapeText(bytes, kEscapeServerText); }

}  // namespace tralbex
