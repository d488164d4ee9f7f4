#include "http/html_view.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "net/escape.h"
#include "net/string_util.h"

namespace tralbex {

namespace {

// Tag names longer than this match nothing we look for; entity names likewise.
constexpr std::size_t kMaxTagName = 16;
constexpr std::size_t kMaxEntityName = 10;

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Elements that begin and end a block of text of their own: a line break before and after them keeps the
// words of neighbouring blocks apart.
bool IsBlockElement(std::string_view name) {
  static constexpr std::array<std::string_view, 20> kBlocks = {
      "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "table", "title", "pre", "blockquote",
      "dt", "dd", "header", "footer", "section", "article", "nav"};
  return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end();
}

}  // namespace

// --- HttpHeaderScanner ---------------------------------------------------------------------------------

std::size_t HttpHeaderScanner::Feed(std::string_view chunk) {
  if (done_) return 0;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    const char c = chunk[i];
    ++bytes_;
    if (!statusDone_) {
      if (c == '\n') {
        statusDone_ = true;
        if (!status_.empty() && status_.back() == '\r') status_.pop_back();
      } else if (status_.size() < kMaxStatusLine) {
        status_ += c;
      }
    }
    // match_: 0 inside a line, 1 after a line end (CR ignored), 2 done. A line that holds nothing but
    // an optional CR ends the header.
    if (c == '\n') {
      if (match_ == 1) {
        done_ = true;
        return i + 1;
      }
      match_ = 1;
    } else if (c != '\r') {
      match_ = 0;
    }
  }
  return std::string_view::npos;
}

int HttpHeaderScanner::StatusCode() const {
  std::string_view line = status_;
  if (!line.starts_with("HTTP/")) return 0;
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
  int code = 0;
  auto [ptr, ec] = std::from_chars(line.data() + blank + 1, line.data() + blank + 4, code);
  if (ec != std::errc{} || ptr != line.data() + blank + 4) return 0;
  return code;
}

// --- Entities ------------------------------------------------------------------------------------------

bool DecodeEntity(std::string_view name, std::string& out) {
  struct Named {
    std::string_view name;
    const char* text;
  };
  static constexpr Named kNamed[] = {{"amp", "&"},   {"lt", "<"},    {"gt", ">"},
                                     {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  for (const auto& n : kNamed) {
    if (name == n.name) {
      out += n.text;
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return false;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == 'x' || digits[0] == 'X') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.size() > 7) return false;
  uint32_t cp = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return false;
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  if ((cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0x7F) return true;  // nothing to show
  AppendUtf8(out, cp);
  return true;
}

// --- PrintableFilter -----------------------------------------------------------------------------------

std::string PrintableFilter::Filter(std::string_view chunk) {
  std::string data;
  if (!pending_.empty()) {
    data = pending_ + std::string(chunk);
    pending_.clear();
    chunk = data;
  }
  std::string out;
  out.reserve(chunk.size());
  auto escape = [&out](unsigned char b) { AppendByteEscape(out, b); };
  std::size_t i = 0;
  while (i < chunk.size()) {
    const auto b = static_cast<unsigned char>(chunk[i]);
    if ((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r' || b == '\n') {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      escape(b);
      ++i;
      continue;
    }
    std::size_t k = 1;
    bool bad = false;
    for (; k < len && i + k < chunk.size(); ++k) {
      const auto c = static_cast<unsigned char>(chunk[i + k]);
      const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) {
        bad = true;
        break;
      }
    }
    if (bad) {
      escape(b);
      ++i;
    } else if (k < len) {  // cut by the end of the chunk: wait for the rest
      pending_.assign(chunk.substr(i));
      break;
    } else {
      out.append(chunk.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string PrintableFilter::Flush() {
  std::string out;
  for (char c : pending_) AppendByteEscape(out, static_cast<uint8_t>(c));
  pending_.clear();
  return out;
}

// --- HtmlView ------------------------------------------------------------------------------------------

int HtmlView::State() const {
  return (inTag_ ? kParseInTag : 0) | (header_.Done() ? kParseHeaderSkipped : 0) | (lineBreak_ ? kParseLineBreak : 0);
}

std::string HtmlView::Show(std::string_view chunk) {
  if (mode_ & kHttpFormatted) {
    header_.Feed(chunk);
    return printable_.Filter(ShowFormatted(chunk));
  }
  if (mode_ & kHttpInterpreted) return printable_.Filter(ShowInterpreted(chunk));
  header_.Feed(chunk);
  return printable_.Filter(chunk);
}

std::string HtmlView::Finish() {
  std::string tail;
  if ((mode_ & kHttpFormatted) && pendingLt_) {
    tail = "<";
    pendingLt_ = false;
  } else if (!(mode_ & kHttpFormatted) && (mode_ & kHttpInterpreted) && inEntity_) {
    inEntity_ = false;
    WriteText("&" + entity_, tail);
  }
  return printable_.Filter(tail) + printable_.Flush();
}

std::string HtmlView::ShowFormatted(std::string_view chunk) {
  // A piece runs up to the next "<" that is not followed by "/"; a line break goes between the piece
  // and that "<" unless the piece ended a line already. A "<" at the end of a chunk waits for the next.
  std::string out;
  out.reserve(chunk.size() + chunk.size() / 8);
  for (char c : chunk) {
    if (pendingLt_) {
      pendingLt_ = false;
      if (c != '/' && lastWritten_ != '\n') out += "\r\n";
      out += '<';
      lastWritten_ = '<';
    }
    if (c == '<') {
      pendingLt_ = true;
      continue;
    }
    out += c;
    lastWritten_ = c;
  }
  return out;
}

std::string HtmlView::ShowInterpreted(std::string_view chunk) {
  std::size_t start = header_.Feed(chunk);
  if (start == std::string_view::npos) return {};
  std::string out;
  for (char c : chunk.substr(start)) Interpret(c, out);
  return out;
}

void HtmlView::WriteBreak(std::string& out, const char* text) {
  if (!lineBreak_ && wroteAny_) out += text;
  lineBreak_ = true;
  lastBlank_ = false;
  pendingBlank_ = false;  // no blank at the end of a line
}

void HtmlView::WriteChar(char c, std::string& out) {
  if (pendingBlank_) out += ' ';
  pendingBlank_ = false;
  out += c;
  lineBreak_ = false;
  lastBlank_ = false;
  wroteAny_ = true;
}

void HtmlView::WriteText(std::string_view text, std::string& out) {
  for (char c : text) WriteChar(c, out);
}

void HtmlView::EndTagName(std::string& out) {
  nameDone_ = true;
  const std::string& name = tagName_;
  if (closing_) {
    if (IsBlockElement(name)) WriteBreak(out, "\r\n");
    return;
  }
  if (name == "p") {
    WriteBreak(out, "\r\n\r\n");
  } else if (name == "br" || name == "li" || name == "tr" || name == "hr" || IsBlockElement(name)) {
    WriteBreak(out, "\r\n");
  } else if (name == "td" || name == "th") {
    out += '\t';
    pendingBlank_ = false;
    lineBreak_ = false;
    lastBlank_ = true;  // no blank right after the tab
    wroteAny_ = true;
  } else if (name == "script" || name == "style") {
    skipUntil_ = "</" + name;  // armed when the tag closes
    skipMatch_ = std::string::npos;
  }
}

void HtmlView::Interpret(char c, std::string& out) {
  if (comment_) {
    if (c == '-') {
      ++commentDashes_;
    } else {
      if (c == '>' && commentDashes_ >= 2) comment_ = false;
      commentDashes_ = 0;
    }
    return;
  }
  if (!skipUntil_.empty() && skipMatch_ != std::string::npos) {
    // Inside a script or style element: nothing shows until its end tag.
    const char l = AsciiLower(c);
    if (l == skipUntil_[skipMatch_]) {
      if (++skipMatch_ == skipUntil_.size()) {
        skipUntil_.clear();
        inTag_ = true;  // the rest of the end tag
        nameDone_ = true;
        closing_ = true;
      }
    } else {
      skipMatch_ = l == '<' ? 1 : 0;
    }
    return;
  }
  if (inTag_) {
    if (!nameDone_) {
      if (tagName_.empty() && c == '/' && !closing_) {
        closing_ = true;
        return;
      }
      if (IsAlnum(c) || c == '!' || c == '-') {
        if (tagName_.size() < kMaxTagName) tagName_ += AsciiLower(c);
        if (tagName_ == "!--") {
          inTag_ = false;
          comment_ = true;
          commentDashes_ = 0;
        }
        return;
      }
      EndTagName(out);
    }
    if (c == '>') {
      inTag_ = false;
      if (!skipUntil_.empty()) skipMatch_ = 0;  // a script or style element begins
    }
    return;
  }
  if (inEntity_) {
    if (c == ';') {
      inEntity_ = false;
      std::string decoded;
      if (DecodeEntity(entity_, decoded)) {
        WriteText(decoded, out);
      } else {
        WriteText("&" + entity_ + ";", out);
      }
      return;
    }
    if ((IsAlnum(c) || c == '#') && entity_.size() < kMaxEntityName) {
      entity_ += c;
      return;
    }
    inEntity_ = false;
    WriteText("&" + entity_, out);  // no reference after all: shown as it stands
  }
  if (c == '<') {
    inTag_ = true;
    nameDone_ = false;
    closing_ = false;
    tagName_.clear();
    return;
  }
  if (c == '&') {
    inEntity_ = true;
    entity_.clear();
    return;
  }
  if (IsSpace(c)) {
    // Written with the next visible character, so that no line ends in a blank.
    if (!lastBlank_ && !lineBreak_ && wroteAny_) {
      pendingBlank_ = true;
      lastBlank_ = true;
    }
    return;
  }
  WriteChar(c, out);
}

}  // namespace tralbex
