#include "net/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tralbex {
namespace {

TEST(TextLines, EndsAndEmptyLines) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\r\ntwo", {"one", "two"}},
      {"\n\nthree\n", {"", "", "three"}},
      {"a\rb\n", {"a\rb"}},  // only a CR right before the LF belongs to the line end
  };
  for (const auto& c : cases) EXPECT_EQ(TextLines(c.text), c.lines) << c.text;
}

TEST(LineWords, SpacesAndTabs) {
  EXPECT_EQ(LineWords("eth0\t00000000\t0100000A \t0003"),
            (std::vector<std::string_view>{"eth0", "00000000", "0100000A", "0003"}));
  EXPECT_TRUE(LineWords(" \t ").empty());
  EXPECT_EQ(LineWords("  nameserver   10.0.0.1  "), (std::vector<std::string_view>{"nameserver", "10.0.0.1"}));
}

TEST(ReadTextFile, WholeFileLimitAndMissing) {
  char name[] = "/tmp/tralbex-text-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string big(20000, 'x');  // more than one read chunk
  big += "end";
  ASSERT_EQ(write(fd, big.data(), big.size()), static_cast<ssize_t>(big.size()));
  close(fd);
  std::string text;
  ASSERT_TRUE(ReadTextFile(name, text));
  EXPECT_EQ(text, big);
  ASSERT_TRUE(ReadTextFile(name, text, 100));
  EXPECT_EQ(text.size(), 100u);
  std::remove(name);
  EXPECT_FALSE(ReadTextFile(name, text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace tralbex
