// Reading the document of `tralbex-cli --json` in the integration tests: the document is the last thing
// on standard output (the runners mix standard error in, which may hold a note before it).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "netns.h"

namespace tralbex::testing {

using CliJson = nlohmann::ordered_json;

// The document in `r`'s output, or a discarded value (is_discarded()) when there is none.
inline CliJson CliDocument(const RunResult& r) {
  std::size_t at = r.output.rfind("\n{\n");
  at = r.output.rfind("{\n  \"tool\"", at == std::string::npos ? std::string::npos : at + 1);
  if (at == std::string::npos) return CliJson::value_t::discarded;
  return CliJson::parse(r.output.substr(at), nullptr, false);
}

// Checks what every document holds: the tool, the five keys with their types, an outcome that agrees
// with the exit status, and a message exactly when the run failed. Returns the document (discarded on a
// fault, so the caller can stop).
inline CliJson CheckCliDocument(const RunResult& r, const std::string& tool, const std::string& what) {
  CliJson doc = CliDocument(r);
  EXPECT_FALSE(doc.is_discarded()) << what << ": no JSON document in\n" << r.output;
  if (doc.is_discarded()) return doc;
  EXPECT_EQ(doc.value("tool", ""), tool) << what;
  EXPECT_TRUE(doc["inputs"].is_object()) << what;
  EXPECT_TRUE(doc["rows"].is_array()) << what;
  EXPECT_TRUE(doc["summary"].is_object()) << what;
  const CliJson& outcome = doc["outcome"];
  EXPECT_TRUE(outcome.is_object()) << what;
  EXPECT_EQ(outcome.value("exit", -1), r.status) << what;
  const std::string status = outcome.value("status", "");
  EXPECT_EQ(status, r.status == 0 ? "ok" : r.status == 130 ? "interrupted" : "failed") << what;
  if (r.status == 0) {
    EXPECT_FALSE(outcome.contains("message")) << what;
  }
  if (r.status != 0 && r.status != 130) {
    EXPECT_TRUE(outcome.contains("message") && outcome["message"].is_string() &&
                !outcome["message"].get<std::string>().empty())
        << what << ": a failed run says why";
  }
  return doc;
}

}  // namespace tralbex::testing
