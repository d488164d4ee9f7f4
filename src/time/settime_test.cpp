#include "time/settime.h"

#include <gtest/gtest.h>

#include "net/errors.h"
#include "time/test_servers.h"
#include "time/time_value.h"

namespace tralbex {
namespace {

using testing::Rfc868Bytes;
using testing::TcpAnswerServer;
using testing::TcpBehaviour;

TEST(SetTimeSelection, CommandLines) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    SetTimeParse result;
    const char* host;
    int offset;
    TimeProtocol protocol;
  } cases[] = {
      {"host alone", {"-settime", "ts.test"}, SetTimeParse::kRun, "ts.test", 0, TimeProtocol::kTime},
      {"capitals select too", {"-SETTIME", "ts.test"}, SetTimeParse::kRun, "ts.test", 0, TimeProtocol::kTime},
      {"one argument with a blank", {"-settime ts.test 100"}, SetTimeParse::kRun, "ts.test", 100, TimeProtocol::kTime},
      {"+100 is 100", {"-settime", "ts.test", "+100"}, SetTimeParse::kRun, "ts.test", 100, TimeProtocol::kTime},
      {"-130", {"-settime", "ts.test", "-130"}, SetTimeParse::kRun, "ts.test", -130, TimeProtocol::kTime},
      {"protocol", {"-settime", "ts.test", "--protocol", "sntp"}, SetTimeParse::kRun, "ts.test", 0, TimeProtocol::kSntp},
      {"protocol and offset", {"-settime", "ts.test", "--protocol=sntp", "-500"}, SetTimeParse::kRun, "ts.test",
       -500, TimeProtocol::kSntp},
      {"nothing", {}, SetTimeParse::kNotSelected, "", 0, TimeProtocol::kTime},
      {"-settime alone", {"-settime"}, SetTimeParse::kNotSelected, "", 0, TimeProtocol::kTime},
      {"-settime and a blank", {"-settime "}, SetTimeParse::kNotSelected, "", 0, TimeProtocol::kTime},
      {"written against the host", {"-settimets.test"}, SetTimeParse::kNotSelected, "", 0, TimeProtocol::kTime},
      {"another option", {"--settime", "ts.test"}, SetTimeParse::kNotSelected, "", 0, TimeProtocol::kTime},
      {"letters in the offset", {"-settime", "ts.test", "12ab"}, SetTimeParse::kBadOffset, "ts.test", 0,
       TimeProtocol::kTime},
      {"huge offset", {"-settime", "ts.test", "+99999"}, SetTimeParse::kBadOffset, "ts.test", 0, TimeProtocol::kTime},
      {"huge negative offset", {"-settime", "ts.test", "-99999"}, SetTimeParse::kBadOffset, "ts.test", 0,
       TimeProtocol::kTime},
      {"two offsets", {"-settime", "ts.test", "100", "200"}, SetTimeParse::kBadOffset, "ts.test", 100,
       TimeProtocol::kTime},
      {"unknown protocol", {"-settime", "ts.test", "--protocol", "ntp"}, SetTimeParse::kBadProtocol, "ts.test", 0,
       TimeProtocol::kTime},
  };
  for (const auto& c : cases) {
    SetTimeCommand command;
    EXPECT_EQ(ParseSetTimeCommandLine(JoinCommandLine(c.args), command), c.result) << c.what;
    if (c.result == SetTimeParse::kNotSelected) continue;
    EXPECT_EQ(command.host, c.host) << c.what;
    EXPECT_EQ(command.offset, c.offset) << c.what;
    if (c.result == SetTimeParse::kRun) {
      EXPECT_EQ(command.protocol, c.protocol) << c.what;
    }
  }
  SetTimeCommand bad;
  ParseSetTimeCommandLine("-settime ts.test 12ab", bad);
  EXPECT_EQ(SetTimeParseMessage(SetTimeParse::kBadOffset, bad),
            "Offset \"12ab\" is not a number of hundredths of an hour from -1200 to +1200; the clock was not set\r\n");
}

SetTimeCommand Loopback(const std::string& host, int offset = 0) {
  SetTimeCommand c;
  c.host = host;
  c.offset = offset;
  return c;
}

TimeRequest Quick() {
  TimeRequest r;
  r.timeoutMs = 500;
  return r;
}

// A Time server on port 37 of a loopback address of its own (the probe decodes port 37 only).
struct TimeServer {
  std::string address = testing::UniqueLoopbackAddress();
  TcpAnswerServer server;
  explicit TimeServer(TcpBehaviour b) : server(std::move(b), address.c_str(), kTimePort) {}
};

std::string Calendar(const char* head, int64_t t) {
  CivilTime c;
  LocalCalendar(t, c);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d\r\n", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return std::string(head) + text;
}

TEST(SetTimeRun, SetsTheFakeClockOnceWithTheOffset) {
  const int64_t server = NowSeconds() - 7;
  TimeServer time({Rfc868Bytes(server)});
  if (!time.server.ok()) GTEST_SKIP() << "cannot listen on port 37 here";
  for (int offset : {0, 100, -500}) {
    RecordingClockSetter clock;
    SetTimeOutcome out = RunSetTime(Loopback(time.address, offset), &clock, Quick());
    EXPECT_EQ(out.exitCode, 0);
    int64_t expected = server + offset * 36;
    ASSERT_EQ(clock.Calls().size(), 1u);
    EXPECT_EQ(clock.Calls()[0], expected);
    EXPECT_EQ(clock.CallsMs()[0], expected * 1000) << "a Time protocol answer sets milliseconds 0";
    EXPECT_EQ(out.message, Calendar("Local clock set\r\n", expected));
  }
}

TEST(SetTimeRun, FailuresSetNothing) {
  const int64_t server = NowSeconds();
  TimeServer time({Rfc868Bytes(server)});
  if (!time.server.ok()) GTEST_SKIP() << "cannot listen on port 37 here";
  // Without the privilege: the plain message, exit status 1.
  RecordingClockSetter denied(kErrAccess);
  SetTimeOutcome out = RunSetTime(Loopback(time.address), &denied, Quick());
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.message, "Local clock not set\r\nSetting the clock needs root or the CAP_SYS_TIME capability\r\n");

  // A dry run reports and sets nothing.
  out = RunSetTime(Loopback(time.address), nullptr, Quick());
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.secondsSet, server);
  EXPECT_EQ(out.message.rfind("Local clock would be set (dry run)\r\n", 0), 0u);

  // Three refusals give one message with the third attempt's code.
  RecordingClockSetter clock;
  const std::string nobody = testing::UniqueLoopbackAddress();
  out = RunSetTime(Loopback(nobody), &clock, Quick());
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.message, nobody + " = No response (-1)\r\n");
  EXPECT_TRUE(clock.Calls().empty());

  // Short answers are asked three times and never believed.
  TimeServer shortAnswer({std::string("\x01\x02\x03", 3)});
  out = RunSetTime(Loopback(shortAnswer.address), &clock, Quick());
  EXPECT_EQ(out.message, shortAnswer.address + " = No response (15)\r\n");
  EXPECT_EQ(shortAnswer.server.connections(), 3);
  EXPECT_TRUE(clock.Calls().empty());

  // A name that cannot be resolved (too long to be a host name; nothing is asked).
  SetTimeCommand unresolvable;
  unresolvable.host = std::string(300, 'a');
  out = RunSetTime(unresolvable, &clock, Quick());
  EXPECT_EQ(out.message, unresolvable.host + " = Failed resolve\r\n");
  EXPECT_TRUE(clock.Calls().empty());
}

TEST(SetTimeRun, SntpAnswers) {
  using testing::SntpBehaviour;
  using testing::SntpServer;
  struct Case {
    const char* what;
    SntpBehaviour behaviour;
    int requests;  // how often the server is asked
    const char* message;
  } cases[] = {
      {"a good answer sets the clock", SntpBehaviour::kGood, 1, "Local clock set\r\n"},
      // A kiss-o'-death tells the client to stop asking: no second or third request.
      {"kiss-o'-death", SntpBehaviour::kKissOfDeath, 1, " = No response (22)\r\n"},
      {"unsynchronised, asked three times", SntpBehaviour::kUnsynchronised, 3, " = No response (23)\r\n"},
  };
  for (const auto& c : cases) {
    SntpServer server(c.behaviour, -7000);
    RecordingClockSetter clock;
    SetTimeCommand command = Loopback("127.0.0.1");
    command.protocol = TimeProtocol::kSntp;
    TimeRequest base = Quick();
    base.port = server.port();
    SetTimeOutcome out = RunSetTime(command, &clock, base);
    EXPECT_EQ(server.requests(), c.requests) << c.what;
    EXPECT_NE(out.message.find(c.message), std::string::npos) << c.what << ": " << out.message;
    EXPECT_EQ(out.exitCode, c.behaviour == SntpBehaviour::kGood ? 0 : 1) << c.what;
    EXPECT_EQ(clock.Calls().size(), c.behaviour == SntpBehaviour::kGood ? 1u : 0u) << c.what;
    if (!clock.Calls().empty()) {
      // To the millisecond, not cut to the whole second.
      EXPECT_NEAR(static_cast<double>(clock.CallsMs()[0]), static_cast<double>(NowMilliseconds() - 7000), 50.0)
          << c.what;
    }
  }
}

TEST(SetTimeRun, RealSetterRefusesWithoutPrivilege) {
  // Only ever run where the process cannot set the clock: then nothing is tried at all.
  if (MaySetClock()) GTEST_SKIP() << "this process may set the clock; the real setter is not exercised here";
  SystemClockSetter real;
  EXPECT_EQ(real.SetClock(NowSeconds(), 0), kErrAccess);
}

}  // namespace
}  // namespace tralbex
