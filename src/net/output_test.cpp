#include "net/output.h"

#include <gtest/gtest.h>

namespace tralbex {
namespace {

TEST(AppendOutput, LineEndRule) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"first bare LF converted, rest after CR LF kept", "a\nb\r\nc\nd", "a\r\nb\r\nc\nd"},
      {"every bare LF before the first CR LF converted", "a\nb\nc", "a\r\nb\r\nc"},
      {"leading LF", "\nx", "\r\nx"},
      {"no LF", "plain", "plain"},
      {"CR LF first: unchanged", "a\r\nb\nc", "a\r\nb\nc"},
  };
  for (const auto& c : cases) {
    StringOutput w;
    AppendOutput(&w, c.in);
    EXPECT_EQ(w.Text(), c.out) << c.what;
  }
}

TEST(AppendOutput, CapDropsTwiceThePieceFromTheStart) {
  StringOutput w;
  std::string start;
  for (int i = 0; i < 27990; ++i) start += static_cast<char>('a' + i % 26);
  w.SetText(start);
  AppendOutput(&w, std::string(20, 'Z'));
  EXPECT_EQ(w.Length(), 27990u - 40u + 20u);
  EXPECT_EQ(w.Text().substr(0, 10), start.substr(40, 10));
  EXPECT_EQ(w.Text().substr(w.Length() - 20), std::string(20, 'Z'));
}

TEST(AppendOutput, NullOrClosedWindowIgnored) {
  AppendOutput(nullptr, "x");
  StringOutput w;
  w.Close();
  AppendOutput(&w, "x");
  EXPECT_EQ(w.Text(), "");
}

TEST(AppendEscaped, Conversion) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"LF to CR LF, CR dropped", "a\r\nb\n", "a\r\nb\r\n"},
      {"control byte", std::string("\x01x", 2), "<1>x"},
      {"high byte unsigned", std::string("\xe9", 1), "<233>"},
      {"printable kept", "Quote: \"hi\"~", "Quote: \"hi\"~"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeReceived(c.in.data(), c.in.size()), c.out) << c.what;
}

TEST(AppendEscaped, NeverPastItsBuffer) {
  // 512 bytes that all escape to five characters would need 2,560: the text stops at a whole escape.
  std::string hostile(600, '\xff');
  std::string out = EscapeReceived(hostile.data(), hostile.size());
  EXPECT_LE(out.size(), kEscapedBuffer - 1);
  EXPECT_EQ(out.size() % 5, 0u);
  // Only the first 512 bytes are taken.
  std::string many(600, 'x');
  EXPECT_EQ(EscapeReceived(many.data(), many.size()).size(), 512u);
  // Length 0 means up to the terminating zero.
  StringOutput w;
  AppendEscaped(&w, "abc\0def", 0);
  EXPECT_EQ(w.Text(), "abc");
}

TEST(CleanHostName, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://www.example.test/path/x.html", "www.example.test"},
      {"  //host.test/more", "host.test"},
      {"0.0.0.0", ""},
      {"   ", ""},
      {"host", "host"},
      {"ftp://a.b:21/c", "a.b:21"},
      {"a://b://c", "b:"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanHostName(c.in), c.out) << c.in;
  EXPECT_EQ(CleanHostName(std::string(300, 'h')).size(), 128u);
}

TEST(MakePrintable, ControlBytesShown) {
  EXPECT_EQ(MakePrintable(std::string("ok\r\n\t\x1b\x7f", 7)), "ok\r\n\t<27><127>");
}

}  // namespace
}  // namespace tralbex
