#include "cli/json_out.h"

#include <gtest/gtest.h>

#include "cli/args.h"
#include "cli/run.h"

namespace tralbex::cli {
namespace {

TEST(JsonReport, DocumentKeysInOrderWithTheOutcome) {
  JsonReport report("ping");
  report.inputs["host"] = "127.0.0.1";
  report.rows.push_back({{"seq", 1}, {"rtt_ms", 0.05}});
  report.summary["received"] = 1;
  const struct {
    int exit;
    const char* status;
  } cases[] = {{kExitOk, "ok"}, {kExitFailed, "failed"}, {kExitUsage, "usage"}, {kExitInterrupted, "interrupted"}};
  for (const auto& c : cases) {
    const Json doc = report.Document(c.exit, c.exit == kExitOk ? "" : "why");
    std::vector<std::string> keys;
    for (const auto& item : doc.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"tool", "inputs", "rows", "summary", "outcome"}));
    EXPECT_EQ(doc["outcome"]["status"], c.status);
    EXPECT_EQ(doc["outcome"]["exit"], c.exit);
    EXPECT_EQ(doc["outcome"].contains("message"), c.exit != kExitOk);
  }
  EXPECT_EQ(report.Document(0)["rows"][0]["rtt_ms"].get<double>(), 0.05);
}

TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  EXPECT_EQ(JsonText("plain"), "plain");
  EXPECT_EQ(JsonText("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(JsonText(std::string_view("a\xff" "b\0c", 5)), std::string("a\xef\xbf\xbd" "b\0c", 7));
  // A document with such text can be written and read back.
  Json doc = {{"t", JsonText("\xc3(")}};
  EXPECT_EQ(Json::parse(doc.dump())["t"], "\xef\xbf\xbd(");
}

TEST(JsonLines, LineEndsBecomeLfAndTrimKeepsTheInside) {
  const struct {
    const char* text;
    bool trim;
    const char* expected;
  } cases[] = {
      {"a\r\nb\rc\nd", false, "a\nb\nc\nd"},
      {"\r\n  one line \r\n\r\n", true, "one line"},
      {"\r\nfirst\r\n\r\nlast\r\n", true, "first\n\nlast"},
      {" \r\n\t", true, ""},
      {"cut\r", false, "cut\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonLines(c.text, c.trim), c.expected) << c.text;
}

TEST(JsonUtcTime, MillisecondsInUtcAlsoBefore1970) {
  EXPECT_EQ(JsonUtcTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(JsonUtcTime(1797564096123), "2026-12-18T03:21:36.123Z");
  EXPECT_EQ(JsonUtcTime(-1), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace tralbex::cli
