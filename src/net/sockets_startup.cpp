#include "net/sockets_startup.h"

#include <sys/resource.h>
#include <sys/utsname.h>

namespace tralbex {

SocketsStartupData ReadSocketsStartupData() {
  SocketsStartupData d;
  utsname u{};
  if (uname(&u) == 0) d.description = std::string(u.sysname) + " " + u.release + " TCP/IP sockets (IPv4)";
  else d.description = "TCP/IP sockets (IPv4)";
  d.description = d.description.substr(0, 256);
  d.systemStatus = "Running";
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0)
    d.maxSockets = r.rlim_cur == RLIM_INFINITY || r.rlim_cur > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned>(r.rlim_cur);
  return d;
}

}  // namespace tralbex
