#include "dns/lookup_kit.h"

#include <gtest/gtest.h>

#include <map>

namespace tralbex {
namespace {

class MapSettings final : public SettingsStore {
 public:
  int ReadIntSetting(std::string_view section, std::string_view name, int def) const override {
    auto it = ints.find(std::string(section) + "/" + std::string(name));
    return it == ints.end() ? def : it->second;
  }
  void WriteIntSetting(std::string_view section, std::string_view name, int value) override {
    ints[std::string(section) + "/" + std::string(name)] = value;
  }
  std::string ReadTextSetting(std::string_view, std::string_view, std::string_view def) const override {
    return std::string(def);
  }
  void WriteTextSetting(std::string_view, std::string_view, std::string_view) override {}
  std::map<std::string, int> ints;
};

TEST(LookupSettings, LoadSaveAndClamp) {
  struct Case {
    const char* what;
    std::map<std::string, int> stored;
    int type;
    bool verbose;
  } cases[] = {
      {"nothing stored", {}, 0, false},
      {"stored values", {{"Lookup/SelectedType", 4}, {"Lookup/Verbose", 1}}, 4, true},
      {"ZONE keeps its place", {{"Lookup/SelectedType", 8}}, 8, false},
      {"last entry", {{"Lookup/SelectedType", 23}}, 23, false},
      {"past the list", {{"Lookup/SelectedType", 24}}, 0, false},
      {"negative", {{"Lookup/SelectedType", -3}, {"Lookup/Verbose", 7}}, 0, true},
  };
  for (const auto& c : cases) {
    MapSettings store;
    store.ints = c.stored;
    const LookupSettings s = LookupSettings::Load(store);
    EXPECT_EQ(s.selectedType, c.type) << c.what;
    EXPECT_EQ(s.verbose, c.verbose) << c.what;
    MapSettings saved;
    s.Save(saved);
    EXPECT_EQ(saved.ints["Lookup/SelectedType"], c.type) << c.what;
    EXPECT_EQ(saved.ints["Lookup/Verbose"], c.verbose ? 1 : 0) << c.what;
  }
}

TEST(LookupKit, TypeSpellingsTitleAndNotes) {
  EXPECT_EQ(LookupTypeIndex("A"), 0u);
  EXPECT_EQ(LookupTypeIndex("ZONE"), 8u);
  EXPECT_EQ(LookupTypeIndex("SPF"), std::nullopt);
  EXPECT_EQ(kLookupQueryTypes[*LookupTypeIndex("HTTPS")].type, kDnsTypeHttps);
  EXPECT_EQ(kLookupQueryTypes[*LookupTypeIndex("MX")].type, kDnsTypeMx);
  EXPECT_EQ(LookupJobTitle("a.test\r\nx"), "Lookup a.test<13><10>x");
  for (LookupNote note : {LookupNote::Started, LookupNote::Ended})
    EXPECT_EQ(DecodeLookupNote(WM_TOOL_NOTIFY0, EncodeLookupNote(note)), note);
  EXPECT_EQ(DecodeLookupNote(WM_TOOL_NOTIFY0, 5), std::nullopt);
  EXPECT_EQ(DecodeLookupNote(WM_TOOL_NOTIFY1, 0), std::nullopt);
}

}  // namespace
}  // namespace tralbex
