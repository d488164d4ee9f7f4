// A name server that takes every query and answers none, for runs that must stop while a name is being
// looked up. Run it in a namespace with NamespaceThread; point the namespace's resolv.conf at it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "namespace_thread.h"
#include "netns.h"

namespace tralbex::testing {

inline constexpr const char* kSilentDnsAddress = "127.0.0.53";

// Takes the queries on UDP 53 of `address` and answers none; counts what came.
inline std::function<void(const std::atomic<bool>&)> SilentDns(std::string address, std::atomic<int>& queries) {
  return [address, &queries](const std::atomic<bool>& stop) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (s >= 0) close(s);
      return;
    }
    pollfd p{s, POLLIN, 0};
    char buffer[512];
    while (!stop) {
      if (poll(&p, 1, 20) > 0 && recv(s, buffer, sizeof buffer, 0) > 0) ++queries;
    }
    close(s);
  };
}

// Points a namespace's resolver at a silent name server inside it, which the resolver would wait 30 s
// for; only localhost has a hosts line. `queries` counts what the server took.
inline std::unique_ptr<NamespaceThread> ServeSilentDns(const Netns& ns, std::atomic<int>& queries) {
  ns.WriteHosts("127.0.0.1\tlocalhost\n");
  ns.WriteResolvConf(std::string("nameserver ") + kSilentDnsAddress + "\noptions timeout:30 attempts:1\n");
  return std::make_unique<NamespaceThread>(ns, SilentDns(kSilentDnsAddress, queries));
}

}  // namespace tralbex::testing
