#include "cli/run.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

namespace tralbex::cli {

namespace {

// A descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int RunCommand(const RunJob& job) {
  // SIGINT is blocked in this thread before the worker starts, so the worker inherits the mask and only
  // this thread takes Ctrl-C, through a descriptor: no handler runs inside the engine's system calls.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  // A shell script starts its background jobs with SIGINT ignored, and an ignored signal is dropped
  // before a descriptor could see it. A SIGINT sent to such a run (kill -INT) is still meant as Stop, so
  // the run takes it while it lasts; the disposition is given back afterwards.
  struct sigaction inherited {};
  ::sigaction(SIGINT, nullptr, &inherited);
  const bool wasIgnored = !(inherited.sa_flags & SA_SIGINFO) && inherited.sa_handler == SIG_IGN;
  if (wasIgnored) {
    struct sigaction taken {};
    taken.sa_handler = SIG_DFL;
    sigemptyset(&taken.sa_mask);
    ::sigaction(SIGINT, &taken, nullptr);
  }
  Fd signals(::signalfd(-1, &interrupt, SFD_CLOEXEC | SFD_NONBLOCK));
  Fd finished(::eventfd(0, EFD_CLOEXEC));

  int status = kExitFailed;
  std::thread worker;
  try {
    worker = std::thread([&] {
      status = job.work();
      const uint64_t one = 1;
      if (finished.get() >= 0) (void)!::write(finished.get(), &one, sizeof one);
    });
  } catch (const std::system_error&) {
    if (wasIgnored) ::sigaction(SIGINT, &inherited, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::fprintf(stderr, "thread creation failed\n");
    return kExitFailed;
  }

  bool interrupted = false;
  while (finished.get() >= 0) {
    pollfd fds[2] = {{finished.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
    const int rc = ::poll(fds, signals.get() >= 0 ? 2 : 1, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;  // cannot wait here: the join below still waits for the run
    }
    if (fds[0].revents != 0) break;
    if (fds[1].revents == 0) continue;
    signalfd_siginfo info{};
    // A repeated Ctrl-C asks again; tools such as timeout(1) send the signal to the process and to its
    // group, so one request may arrive twice.
    while (::read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      interrupted = true;
      if (job.stop) job.stop();
    }
  }
  worker.join();

  // A Ctrl-C that came after the run ended is taken here instead of ending the program unasked (an
  // ignored signal's pending one is dropped as the disposition comes back).
  if (wasIgnored) ::sigaction(SIGINT, &inherited, nullptr);
  signalfd_siginfo late{};
  while (signals.get() >= 0 && ::read(signals.get(), &late, sizeof late) == static_cast<ssize_t>(sizeof late)) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (interrupted && !job.interruptKeepsStatus) return kExitInterrupted;
  return status;
}

int RunCommand(RunState& state, std::function<int()> work, bool interruptKeepsStatus) {
  RunJob job;
  job.work = std::move(work);
  job.stop = [&state] { state.store(StopRequested); };
  job.interruptKeepsStatus = interruptKeepsStatus;
  return RunCommand(job);
}

int UsageError(std::string_view tool, std::string_view message) {
  std::string line;
  line.append(tool).append(": ").append(message).append("\n");
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  return kExitUsage;
}

}  // namespace tralbex::cli
