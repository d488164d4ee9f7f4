#include "cli/json_out.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "cli/args.h"
#include "cli/run.h"

namespace tralbex::cli {

JsonReport::JsonReport(std::string tool) : tool_(std::move(tool)) {}

Json JsonMs(double ms) { return std::round(ms * 1000.0) / 1000.0; }

Json JsonMicros(uint64_t micros) { return static_cast<double>(micros) / 1000.0; }

const char* OutcomeName(int exitStatus) {
  switch (exitStatus) {
    case kExitOk: return "ok";
    case kExitUsage: return "usage";
    case kExitInterrupted: return "interrupted";
    default: return "failed";
  }
}

Json JsonReport::Document(int exitStatus, std::string_view message) const {
  Json doc = Json::object();
  doc["tool"] = tool_;
  doc["inputs"] = inputs;
  doc["rows"] = rows;
  doc["summary"] = summary;
  Json outcome = Json::object();
  outcome["status"] = OutcomeName(exitStatus);
  outcome["exit"] = exitStatus;
  if (!message.empty()) outcome["message"] = JsonText(message);
  doc["outcome"] = std::move(outcome);
  return doc;
}

int JsonReport::Finish(int exitStatus, std::string_view message) const {
  const std::string text = Document(exitStatus, message).dump(2) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return exitStatus;
}

std::string JsonText(std::string_view bytes) {
  // Let the library do the replacing: it knows exactly what UTF-8 it accepts.
  const Json value = std::string(bytes);
  const std::string quoted = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return Json::parse(quoted).get<std::string>();
}

std::string JsonLines(std::string_view text, bool trim) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  if (trim) {
    const std::size_t first = out.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    out = out.substr(first, out.find_last_not_of(" \t\n") - first + 1);
  }
  return JsonText(out);
}

std::string JsonUtcTime(int64_t msSince1970) {
  int64_t ms = msSince1970 % 1000;
  int64_t seconds = msSince1970 / 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return text;
}

}  // namespace tralbex::cli
