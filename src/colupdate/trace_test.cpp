#include "colupdate/trace.h"

#include <gtest/gtest.h>

namespace colupdate {
namespace {

TEST(RedactSecrets, Passwords) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"DSN=x;UID=u;PWD=secret;PORT=1", "DSN=x;UID=u;PWD=***;PORT=1"},
      {"DSN=x;pwd=secret", "DSN=x;pwd=***"},
      {"Password=s3;x=1", "Password=***;x=1"},
      {"PWD={a;b}c;UID=u", "PWD=***c;UID=u"},
      {"PWD={unterminated", "PWD=***"},
      {"NOPWD=keep", "NOPWD=keep"},
      {"no secrets here", "no secrets here"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactSecrets(c.in), c.out) << c.in;
}

TEST(Trace, WritesRedactedTextToItsSink) {
  std::string seen;
  Trace trace([&seen](std::string_view text) { seen.append(text); });
  trace.Write(" SQLAllocEnv\r\n");
  trace.Write("[28000] denied for PWD=hunter2\r\n");
  EXPECT_EQ(seen, " SQLAllocEnv\r\n[28000] denied for PWD=***\r\n");
  Trace silent;
  silent.Write("nothing happens");
}

}  // namespace
}  // namespace colupdate
