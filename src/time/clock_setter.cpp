#include "time/clock_setter.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "net/errors.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

bool MaySetClock() {
  // capget is asked directly: the capability library is not worth a dependency for one bit.
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

int SystemClockSetter::SetClock(int64_t secondsSince1970, int milliseconds) {
  if (!MaySetClock()) return kErrAccess;
  timespec when{};
  when.tv_sec = static_cast<time_t>(secondsSince1970);
  when.tv_nsec = static_cast<long>(milliseconds) * 1'000'000L;
  if (::clock_settime(CLOCK_REALTIME, &when) != 0) {
    int err = errno;
    return err == EPERM || err == EACCES ? kErrAccess : WsaFromErrno(err);
  }
  return 0;
}

ClockTarget ClockTargetOf(const TimeAnswer& answer, TimeProtocol protocol, int64_t offsetMs, int64_t nowMs) {
  int64_t ms = answer.serverMs + offsetMs;
  if (protocol == TimeProtocol::kSntp && nowMs > answer.localMs) ms += nowMs - answer.localMs;
  ClockTarget target;
  target.seconds = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --target.seconds;
  }
  if (protocol != TimeProtocol::kSntp) rest = 0;
  target.milliseconds = static_cast<int>(rest);
  return target;
}

std::string ClockSetErrorText(int error) {
  if (error == kErrAccess) return LoadText(text_id::kTimeClockNeedsPrivilege);
  return FormatText(text_id::kTimeClockSetFailed, {Arg(error), Arg(ErrorText(error))});
}

}  // namespace tralbex
