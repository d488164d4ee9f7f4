// Diagnostic lines of the ODBC steps. Nothing shows them unless COLUPDATE_TRACE is set, in which
// case they go to standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace colupdate {

inline constexpr const char* kTraceVariable = "COLUPDATE_TRACE";

// Replaces the value of every PWD= or PASSWORD= attribute (any case; up to the next ";", line end or
// the end of the text, or a braced value up to its closing brace) with "***", so neither a connection
// string nor a driver message shows a password.
std::string RedactSecrets(std::string_view text);

class Trace {
 public:
  using Sink = std::function<void(std::string_view)>;
  Trace() = default;
  explicit Trace(Sink sink) : sink_(std::move(sink)) {}

  // Standard error when COLUPDATE_TRACE is set to a non-empty value, otherwise nothing.
  static Trace FromEnvironment();

  // Passes the text on with its secrets redacted.
  void Write(std::string_view text) const;

 private:
  Sink sink_;
};

}  // namespace colupdate
