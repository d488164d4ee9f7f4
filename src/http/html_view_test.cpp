#include "http/html_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tralbex {
namespace {

const char kHeader[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// Feeds the chunks in order and returns everything shown.
std::string ShowAll(int mode, const std::vector<std::string>& chunks) {
  HtmlView view(mode);
  std::string out;
  for (const auto& c : chunks) out += view.Show(c);
  out += view.Finish();
  return out;
}

// Every split of `text` into two chunks shows the same as the whole.
void ExpectSplitsAgree(int mode, const std::string& text) {
  const std::string whole = ShowAll(mode, {text});
  for (std::size_t i = 1; i < text.size(); ++i) {
    ASSERT_EQ(ShowAll(mode, {text.substr(0, i), text.substr(i)}), whole) << "split at " << i;
  }
}

TEST(HtmlView, InterpretedText) {
  struct Case {
    const char* what;
    std::string body;
    std::string shown;
  };
  const Case cases[] = {
      {"tags of a bold word vanish, blanks stay single", "a <b>bold</b>  word", "a bold word"},
      {"two <br> give one break", "one<br><br>two", "one\r\ntwo"},
      {"<p> right after <br> adds nothing", "one<br><p>two", "one\r\ntwo"},
      {"<p> gives an empty line", "one<p class=x>two", "one\r\n\r\ntwo"},
      {"<td> gives a tab", "x<tr><td>a<td>b", "x\r\n\ta\tb"},
      {"line ends in the text are blanks", "hello\r\nworld", "hello world"},
      {"entities", "&lt;a&gt; &amp; &quot;q&quot; &#65;&#x42;&nbsp;C", "<a> & \"q\" AB C"},
      {"numeric entity beyond ASCII", "caf&#233;", "caf\xC3\xA9"},
      {"unknown entity stays", "&bogus; &amp", "&bogus; &amp"},
      {"bare ampersand", "fish & chips", "fish & chips"},
      {"script skipped", "a<script>if (x<y) { document.write('<p>no'); }</script>b", "ab"},
      {"style skipped", "a<STYLE type=\"text/css\">p { color: red }</Style>b", "ab"},
      {"comments skipped", "a<!-- <p> hidden -- > still -->b", "ab"},
      {"block elements break", "<h1>Title</h1>text<div>more</div>", "Title\r\ntext\r\nmore\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShowAll(kHttpInterpreted, {kHeader + c.body}), c.shown) << c.what;
    ExpectSplitsAgree(kHttpInterpreted, kHeader + c.body);
  }
}

TEST(HtmlView, InterpretedWaitsForTheEndOfTheHeader) {
  HtmlView view(kHttpInterpreted);
  EXPECT_EQ(view.Show("HTTP/1.0 200 OK\r\nServer: x\r\n"), "");
  EXPECT_EQ(view.State() & kParseHeaderSkipped, 0);
  EXPECT_EQ(view.Show("\r"), "");
  EXPECT_EQ(view.Show("\nHello"), "Hello");
  EXPECT_NE(view.State() & kParseHeaderSkipped, 0);
  EXPECT_EQ(view.Header().StatusCode(), 200);
}

TEST(HtmlView, TagSplitAcrossChunksCarriesTheMarks) {
  HtmlView view(kHttpInterpreted);
  EXPECT_EQ(view.Show(std::string(kHeader) + "one<b"), "one");
  EXPECT_NE(view.State() & kParseInTag, 0);
  EXPECT_EQ(view.Show("r>two"), "\r\ntwo");
  EXPECT_EQ(view.State() & kParseInTag, 0);
  // The name may go on in the next chunk ("<br" could be "<brand>"): the break waits for its end.
  EXPECT_EQ(view.Show("<br"), "");
  EXPECT_NE(view.State() & kParseInTag, 0);
  EXPECT_EQ(view.Show(" >three"), "\r\nthree");
  EXPECT_EQ(view.Show("<br><b"), "\r\n");
  EXPECT_NE(view.State() & kParseLineBreak, 0);
  EXPECT_EQ(view.Show("r>four"), "four");
}

TEST(HtmlView, Formatted) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"break before opening tags only", "<html><b>x</b></html>", "<html>\r\n<b>x</b></html>"},
      {"no extra break after a line end", "a\n<p>b", "a\n<p>b"},
      {"text then tag", "text<i>it</i>", "text\r\n<i>it</i>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShowAll(kHttpFormatted, {c.text}), c.shown) << c.what;
    ExpectSplitsAgree(kHttpFormatted, c.text);
  }
}

TEST(HtmlView, RawShowsTextAndEscapesWhatIsNot) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "HTTP/1.0 200 OK\r\n\r\n<p>x", "HTTP/1.0 200 OK\r\n\r\n<p>x"},
      {"UTF-8 passes", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"zero and control bytes", std::string("a\0b\x01", 4), "a<0>b<1>"},
      {"stray continuation and lone lead bytes", "\x80x\xC3(", "<128>x<195>("},
      {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", "<192><175><237><160><128>"},
      {"sequence cut at the end", "ok\xE2\x82", "ok<226><130>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShowAll(0, {c.bytes}), c.shown) << c.what;
    ExpectSplitsAgree(0, c.bytes);
  }
}

TEST(HttpHeaderScanner, EndsAtTheFirstBlankLineAndBoundsTheHeader) {
  struct Case {
    const char* what;
    std::string text;
    bool ends;  // the body is the text after the last line end
    int code;
  };
  const Case cases[] = {
      {"CR LF", "HTTP/1.1 404 Not Found\r\nA: b\r\n\r\nbody", true, 404},
      {"bare LF", "HTTP/1.0 301 Moved\nA: b\n\nbody", true, 301},
      {"not ended", "HTTP/1.0 200 OK\r\nA: b\r\n", false, 200},
      {"not an HTTP status line", "hello\r\n\r\n", true, 0},
      {"short status code", "HTTP/1.0 20\r\n\r\n", true, 0},
  };
  for (const auto& c : cases) {
    HttpHeaderScanner s;
    const std::size_t body = c.ends ? c.text.rfind('\n') + 1 : std::string::npos;
    EXPECT_EQ(s.Feed(c.text), body) << c.what;
    EXPECT_EQ(s.StatusCode(), c.code) << c.what;
  }
  HttpHeaderScanner endless;
  const std::string line = "X-Filler: " + std::string(90, 'x') + "\r\n";
  for (int i = 0; i < 1000 && !endless.TooLong(); ++i) endless.Feed(line);
  EXPECT_TRUE(endless.TooLong());
  EXPECT_LE(endless.StatusLine().size(), kMaxStatusLine);
}

TEST(DecodeEntity, Table) {
  struct Case {
    const char* name;
    bool known;
    const char* text;
  };
  const Case cases[] = {
      {"amp", true, "&"},     {"lt", true, "<"},          {"gt", true, ">"},    {"quot", true, "\""},
      {"nbsp", true, " "},    {"#65", true, "A"},         {"#x41", true, "A"},  {"#X4a", true, "J"},
      {"#8364", true, "\xE2\x82\xAC"}, {"#x1F600", true, "\xF0\x9F\x98\x80"}, {"#7", true, ""},
      {"#0", false, ""},      {"#xD800", false, ""},      {"#x110000", false, ""}, {"#", false, ""},
      {"#12345678", false, ""}, {"#x", false, ""},        {"AMP", false, ""},   {"copy", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(DecodeEntity(c.name, out), c.known) << c.name;
    EXPECT_EQ(out, c.text) << c.name;
  }
}

}  // namespace
}  // namespace tralbex
