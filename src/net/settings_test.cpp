#include "net/settings.h"

#include <gtest/gtest.h>

namespace tralbex {
namespace {

TEST(ParseStoredInt, Table) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"42", true, 42},       {"-7", true, -7},        {"0x20", true, 32},        {" 5 ", true, 5},
      {"4294967295", true, -1}, {"", false, 0},        {"abc", false, 0},         {"12abc", false, 0},
      {"99999999999", false, 0},
  };
  for (const auto& c : cases) {
    int v = 0;
    EXPECT_EQ(ParseStoredInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(MemorySettingsStore, DefaultsAndRoundTrip) {
  MemorySettingsStore s;
  EXPECT_EQ(s.ReadIntSetting("Ping", "PktSize", 50), 50);
  s.WriteIntSetting("Ping", "PktSize", 56);
  EXPECT_EQ(s.ReadIntSetting("Ping", "PktSize", 50), 56);
  s.WriteTextSetting("Ping", "Bad", "not a number");
  EXPECT_EQ(s.ReadIntSetting("Ping", "Bad", 9), 9);
  EXPECT_EQ(s.ReadTextSetting("Ping", "Name0", ""), "");
  s.WriteTextSetting("Ping", "Name0", "host");
  EXPECT_EQ(s.ReadTextSetting("Ping", "Name0", ""), "host");
}

}  // namespace
}  // namespace tralbex
