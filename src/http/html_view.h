// How the HTML tool shows a response as it arrives, chunk by chunk: as received ("Raw"), with a line
// break before every opening tag ("Formatted"), or as readable text without the header ("Interpreted").
// Every piece of parse state lives in the objects here and carries over between chunks, so a tag, an
// entity, a UTF-8 sequence or the blank line after the header may be split anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tralbex {

// Mode bits of the "Flag" setting.
inline constexpr int kHttpFormatted = 1;
inline constexpr int kHttpInterpreted = 2;
inline constexpr int kHttpHeadOnly = 8;

// Bits of the parse state (HtmlView::State()).
inline constexpr int kParseInTag = 1;
inline constexpr int kParseHeaderSkipped = 2;
inline constexpr int kParseLineBreak = 4;

// A header longer than this is not a header a server means to end: the fetch stops.
inline constexpr std::size_t kMaxHeaderBytes = 65536;
// The status line is kept up to this many characters.
inline constexpr std::size_t kMaxStatusLine = 256;

// Finds the end of the response header (the first blank line, CR LF CR LF or LF LF) in a stream of
// chunks and keeps the status line.
class HttpHeaderScanner {
 public:
  // Consumes one chunk. Returns the offset in `chunk` where the body begins once the header ended in it,
  // 0 for every chunk after that, and npos while the header goes on.
  std::size_t Feed(std::string_view chunk);
  bool Done() const { return done_; }
  // True once more than kMaxHeaderBytes went by without the header ending.
  bool TooLong() const { return !done_ && bytes_ > kMaxHeaderBytes; }
  // The first line without its line end (at most kMaxStatusLine characters).
  const std::string& StatusLine() const { return status_; }
  // The status code of an "HTTP/x.y NNN ..." line, 0 when the line is not one.
  int StatusCode() const;

 private:
  bool done_ = false;
  bool statusDone_ = false;
  int match_ = 0;  // how far "\r\n\r\n" (or "\n\n") has been matched
  std::size_t bytes_ = 0;
  std::string status_;
};

// Decodes one character reference without its "&" and ";" ("amp", "#233", "#xE9") into UTF-8.
// Known names: amp lt gt quot apos nbsp (a plain blank). Numeric references of 1..0x10FFFF outside the
// surrogates; control characters other than tab and line feed decode to nothing. False when the text is
// no reference this decoder knows (the caller then shows it as it stands).
bool DecodeEntity(std::string_view name, std::string& out);

// Bytes made safe for the output window, keeping text: printable ASCII, tab, CR, LF and well-formed
// UTF-8 sequences pass; every other byte becomes "<n>". A sequence cut at the end of a chunk waits for
// the next one. Unlike kEscapeServerText (net/escape.h) it works across chunks and lets the UTF-8 forms
// of U+0080..U+009F pass, as the page has always shown them.
class PrintableFilter {
 public:
  std::string Filter(std::string_view chunk);
  // What is still held back (at the end of the response).
  std::string Flush();

 private:
  std::string pending_;
};

// One response's view: feed it the received chunks in order; each call returns the text to append.
class HtmlView {
 public:
  explicit HtmlView(int modeBits = 0) : mode_(modeBits) {}

  // The text to append for one received chunk (ShowHttpData's work, without the window).
  std::string Show(std::string_view chunk);
  // Only follows the header (for a caller that shows the bytes itself); cheap once the header ended.
  void ScanHeader(std::string_view chunk) {
    if (!header_.Done()) header_.Feed(chunk);
  }
  // Text held back at the end of the response (an unfinished entity or UTF-8 sequence).
  std::string Finish();

  int Mode() const { return mode_; }
  // The three marks kParseInTag | kParseHeaderSkipped | kParseLineBreak.
  int State() const;
  const HttpHeaderScanner& Header() const { return header_; }

 private:
  std::string ShowFormatted(std::string_view chunk);
  std::string ShowInterpreted(std::string_view chunk);
  void Interpret(char c, std::string& out);
  void EndTagName(std::string& out);
  void WriteBreak(std::string& out, const char* text);
  void WriteChar(char c, std::string& out);
  void WriteText(std::string_view text, std::string& out);

  int mode_;
  HttpHeaderScanner header_;
  PrintableFilter printable_;
  // Formatted.
  char lastWritten_ = '\n';
  bool pendingLt_ = false;  // a "<" ended the last chunk; whether "/" follows is not known yet
  // Interpreted.
  bool inTag_ = false;
  bool lineBreak_ = false;
  bool lastBlank_ = false;
  bool pendingBlank_ = false;  // a blank waits for the next visible character
  bool wroteAny_ = false;
  bool nameDone_ = true;     // the tag's name has been read
  bool closing_ = false;     // the tag began "</"
  std::string tagName_;      // lower case, at most kMaxTagName characters
  std::string skipUntil_;    // "</script" or "</style" while inside those elements
  std::size_t skipMatch_ = 0;
  bool comment_ = false;     // inside "<!-- ... -->"
  int commentDashes_ = 0;
  bool inEntity_ = false;
  std::string entity_;
};

}  // namespace tralbex
