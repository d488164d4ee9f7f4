#include "cli/run.h"

#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tralbex::cli {
namespace {

// Waits up to five seconds for `state` to leave Running.
bool WaitForStop(const RunState& state) {
  for (int i = 0; i < 500 && state.load() == Running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return state.load() == StopRequested;
}

bool InterruptBlocked() {
  sigset_t current;
  pthread_sigmask(SIG_BLOCK, nullptr, &current);
  return sigismember(&current, SIGINT) == 1;
}

TEST(RunCommand, CtrlCStopsTheRunAndSetsTheStatus) {
  struct Case {
    const char* what;
    bool interrupt;
    int workStatus;
    bool keepsStatus;
    int expected;
  } cases[] = {
      {"ends by itself with success", false, kExitOk, false, kExitOk},
      {"ends by itself with a failure", false, kExitFailed, false, kExitFailed},
      {"Ctrl-C: the cancelled run ends 130", true, kExitFailed, false, kExitInterrupted},
      {"Ctrl-C: even a run that says it succeeded", true, kExitOk, false, kExitInterrupted},
      {"Ctrl-C during ping with replies: 0", true, kExitOk, true, kExitOk},
      {"Ctrl-C during ping without replies: 1", true, kExitFailed, true, kExitFailed},
  };
  for (const auto& c : cases) {
    RunState state{Running};
    bool sawStop = false;
    const int status = RunCommand(
        state,
        [&] {
          if (c.interrupt) {
            ::kill(::getpid(), SIGINT);  // what the terminal sends for Ctrl-C
            sawStop = WaitForStop(state);
          }
          return c.workStatus;
        },
        c.keepsStatus);
    EXPECT_EQ(status, c.expected) << c.what;
    EXPECT_EQ(sawStop, c.interrupt) << c.what;
    EXPECT_FALSE(InterruptBlocked()) << c.what << ": the signal mask is given back";
  }
}

TEST(RunCommand, StopIsCalledForCtrlCAndACtrlCAfterTheEndIsHarmless) {
  std::atomic<int> stops{0};  // counted on the signal's thread, read by the work
  RunJob job;
  job.work = [&] {
    ::kill(::getpid(), SIGINT);
    for (int i = 0; i < 500 && stops == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return kExitFailed;
  };
  job.stop = [&] { ++stops; };
  EXPECT_EQ(RunCommand(job), kExitInterrupted);
  EXPECT_EQ(stops.load(), 1);

  // The signal comes as the run ends: the program goes on (it would die of SIGINT otherwise).
  RunState state{Running};
  const int status = RunCommand(state, [] {
    ::kill(::getpid(), SIGINT);
    return kExitOk;
  });
  EXPECT_TRUE(status == kExitOk || status == kExitInterrupted) << status;
}

// A shell script's background job starts with SIGINT ignored; kill -INT on it still stops the run, and
// the program keeps ignoring SIGINT after the run as it was started to.
TEST(RunCommand, CtrlCStopsARunStartedWithSigintIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &before), 0);
  RunState state{Running};
  bool sawStop = false;
  const int status = RunCommand(state, [&] {
    ::kill(::getpid(), SIGINT);
    sawStop = WaitForStop(state);
    return kExitFailed;
  });
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  const bool stillIgnored = after.sa_handler == SIG_IGN;
  ::kill(::getpid(), SIGINT);  // ignored again: the test goes on
  ::sigaction(SIGINT, &before, nullptr);
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(status, kExitInterrupted);
  EXPECT_TRUE(stillIgnored);
  EXPECT_FALSE(InterruptBlocked());
}

}  // namespace
}  // namespace tralbex::cli
