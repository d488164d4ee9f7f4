// The document `tralbex-cli TOOL --json` prints instead of the output-window text: one per run, with
// stable keys (listed in the README):
//   {"tool": "ping", "inputs": {...}, "rows": [{...}, ...], "summary": {...},
//    "outcome": {"status": "ok"|"failed"|"interrupted"|"usage", "exit": N, "message": "..."}}
// Numbers are JSON numbers, times are milliseconds with decimals, addresses are text.
#pragma once

#include <cstdint>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tralbex::cli {

// Keys keep the order they were added in, so the documents read like the text output.
using Json = nlohmann::ordered_json;

struct JsonReport {
  explicit JsonReport(std::string tool);
  Json inputs = Json::object();
  Json rows = Json::array();
  Json summary = Json::object();

  // The whole document with the outcome of `exitStatus` (and `message`, when not empty).
  Json Document(int exitStatus, std::string_view message = {}) const;
  // Writes Document() to standard output and returns exitStatus, so a command can end with
  // `return report.Finish(status);`.
  int Finish(int exitStatus, std::string_view message = {}) const;

 private:
  std::string tool_;
};

// Milliseconds as a JSON number to the microsecond (0.057), the precision round trips are measured
// in; the text output rounds further for reading.
Json JsonMs(double ms);
Json JsonMicros(uint64_t micros);

// "ok" (0), "usage" (2), "interrupted" (130), "failed" (anything else).
const char* OutcomeName(int exitStatus);

// Text from the network, made safe for a JSON string: nlohmann refuses invalid UTF-8, so bytes that
// are not UTF-8 are replaced by U+FFFD.
std::string JsonText(std::string_view bytes);

// Output-window text for a JSON string: CR LF (and a lone CR) become LF, then JsonText. `trim` also
// drops line ends and blanks at both ends, for one-line messages.
std::string JsonLines(std::string_view text, bool trim = false);

// A moment as UTC text with milliseconds: "2026-12-18T03:21:36.123Z".
std::string JsonUtcTime(int64_t msSince1970);

}  // namespace tralbex::cli
