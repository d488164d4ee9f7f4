#include "winnet/netbios_name.h"

#include <gtest/gtest.h>

namespace tralbex::winnet {
namespace {

TEST(NetbiosNameQuery, EncodesTheNameUpperCasedAndPadded) {
  std::vector<uint8_t> q = BuildNameQuery("alpha", 0x1234);
  ASSERT_EQ(q.size(), 12u + 34u + 4u);
  EXPECT_EQ(q[0], 0x12);
  EXPECT_EQ(q[1], 0x34);
  EXPECT_EQ(q[2], 0x01);  // recursion desired
  EXPECT_EQ(q[3], 0x10);  // broadcast
  EXPECT_EQ(q[12], 32);
  // "ALPHA" then ten blanks then the file-server suffix 0x20, two letters a byte.
  std::string letters(q.begin() + 13, q.begin() + 45);
  EXPECT_EQ(letters, "EBEMFAEIEBCACACACACACACACACACACA");
  EXPECT_EQ(q[45], 0);
  EXPECT_TRUE(BuildNameQuery("", 1).empty());
  EXPECT_TRUE(BuildNameQuery("SIXTEENCHARACTER", 1).empty());
}

std::vector<uint8_t> Answer(uint16_t id, uint16_t flags, bool pointerName, std::vector<uint8_t> rdata) {
  std::vector<uint8_t> a = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), static_cast<uint8_t>(flags >> 8),
                            static_cast<uint8_t>(flags), 0, 0, 0, 1, 0, 0, 0, 0};
  if (pointerName) {
    a.insert(a.end(), {0xC0, 0x0C});
  } else {
    a.push_back(32);
    a.insert(a.end(), 32, 'A');
    a.push_back(0);
  }
  a.insert(a.end(), {0, 0x20, 0, 1, 0, 0, 0, 60, 0, static_cast<uint8_t>(rdata.size())});
  a.insert(a.end(), rdata.begin(), rdata.end());
  return a;
}

TEST(NetbiosNameAnswer, TakesOnlyAPositiveAnswerToOurQuery) {
  const std::vector<uint8_t> address = {0x00, 0x00, 10, 77, 0, 1};
  const struct {
    const char* what;
    std::vector<uint8_t> datagram;
    bool found;
  } cases[] = {
      {"answer", Answer(7, 0x8500, false, address), true},
      {"answer with a pointer name", Answer(7, 0x8500, true, address), true},
      {"another id", Answer(8, 0x8500, false, address), false},
      {"a request", Answer(7, 0x0110, false, address), false},
      {"negative answer", Answer(7, 0x8503, false, address), false},
      {"short rdata", Answer(7, 0x8500, false, {0, 0, 10, 77}), false},
      {"zero address", Answer(7, 0x8500, false, {0, 0, 0, 0, 0, 0}), false},
      {"header only", std::vector<uint8_t>(12, 0), false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    auto found = ParseNameAnswer(c.datagram, 7);
    EXPECT_EQ(found.has_value(), c.found) << c.what;
    if (found) {
      const auto* b = reinterpret_cast<const uint8_t*>(&*found);
      EXPECT_EQ(b[0], 10);
      EXPECT_EQ(b[3], 1);
    }
  }
  // Every cut of a good answer is refused without reading past its end.
  std::vector<uint8_t> good = Answer(7, 0x8500, false, address);
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(ParseNameAnswer(std::span<const uint8_t>(good.data(), n), 7)) << n;
}


TEST(NetbiosNameQuery, TheBrowserGroupNameKeepsItsBytesAndSuffix) {
  std::vector<uint8_t> q = BuildNameQuery(kBrowserGroupName, 9, kBrowserGroupSuffix);
  ASSERT_EQ(q.size(), 12u + 34u + 4u);
  std::string letters(q.begin() + 13, q.begin() + 45);
  // 01 02 "__MSBROWSE__" 02, then the suffix 01.
  EXPECT_EQ(letters, "ABACFPFPENFDECFCEPFHFDEFFPFPACAB");
}

TEST(NetbiosNodeStatus, AsksForTheWildcardNameWithoutBroadcast) {
  std::vector<uint8_t> q = BuildStatusQuery(0x0102);
  ASSERT_EQ(q.size(), 12u + 34u + 4u);
  EXPECT_EQ(q[2], 0);  // neither recursion nor broadcast
  EXPECT_EQ(q[3], 0);
  std::string letters(q.begin() + 13, q.begin() + 45);
  EXPECT_EQ(letters, "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");  // "*" and fifteen zero bytes
  EXPECT_EQ(q[46], 0x00);
  EXPECT_EQ(q[47], 0x21);  // NBSTAT
}

// A status answer holding the given names (15 bytes, suffix, flags each) and six statistics bytes.
std::vector<uint8_t> StatusAnswer(uint16_t id, uint16_t type, std::vector<std::pair<std::string, uint16_t>> names,
                                  uint8_t suffix) {
  std::vector<uint8_t> rdata = {static_cast<uint8_t>(names.size())};
  for (const auto& [name, flags] : names) {
    std::string padded = name;
    padded.resize(15, ' ');
    rdata.insert(rdata.end(), padded.begin(), padded.end());
    rdata.push_back(suffix);
    rdata.push_back(static_cast<uint8_t>(flags >> 8));
    rdata.push_back(static_cast<uint8_t>(flags));
  }
  rdata.insert(rdata.end(), 6, 0);
  std::vector<uint8_t> a = Answer(id, 0x8400, false, rdata);
  a[12 + 34] = static_cast<uint8_t>(type >> 8);  // the answer's type
  a[12 + 35] = static_cast<uint8_t>(type);
  return a;
}

TEST(NetbiosNodeStatus, ReadsTheNamesOfAPositiveAnswerOnly) {
  std::vector<uint8_t> good = StatusAnswer(5, 0x21, {{"TBXTEST", 0x0400}, {"ALPHA", 0x8400}}, 0x1D);
  auto names = ParseStatusAnswer(good, 5);
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 2u);
  EXPECT_EQ((*names)[0].name, "TBXTEST");
  EXPECT_EQ((*names)[0].suffix, 0x1D);
  EXPECT_FALSE((*names)[0].group);
  EXPECT_EQ((*names)[1].name, "ALPHA");
  EXPECT_TRUE((*names)[1].group);

  const struct {
    const char* what;
    std::vector<uint8_t> datagram;
  } refused[] = {
      {"another id", StatusAnswer(6, 0x21, {{"TBXTEST", 0}}, 0x1D)},
      {"a name answer", StatusAnswer(5, 0x20, {{"TBXTEST", 0}}, 0x1D)},
      {"a count past the end", [] {
         std::vector<uint8_t> a = StatusAnswer(5, 0x21, {{"TBXTEST", 0}}, 0x1D);
         a[12 + 34 + 10] = 9;
         return a;
       }()},
  };
  for (const auto& c : refused) EXPECT_FALSE(ParseStatusAnswer(c.datagram, 5)) << c.what;
  for (std::size_t n = 0; n + 6 < good.size(); ++n)
    EXPECT_FALSE(ParseStatusAnswer(std::span<const uint8_t>(good.data(), n), 5)) << n;
}

}  // namespace
}  // namespace tralbex::winnet
