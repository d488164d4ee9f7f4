// A four-hop route built in network namespaces for the traceroute tests and the benchmark:
//
//   client 10.9.0.2 -- 10.9.0.1 r1 10.9.1.1 -- 10.9.1.2 r2 10.9.2.1 -- 10.9.2.2 r3 10.9.3.1 -- 10.9.3.2 dest
//
// The routers forward with ICMP rate limits off; r3 answers anything for 10.9.9.0/24 (beyond the route)
// with a network unreachable. That answer comes from a firewall rule, not from a missing route: the
// kernel's own unreachable for a missing route has a limiter (one a second) whose tokens it shares with
// the ICMP limiter of the same source, and with that one off, any ICMP error that r3 sent the client in
// a new clock tick empties them, so the next unreachable within a second went missing now and then. The client's hosts file names every hop (*.test) and its resolver
// points at its own loopback, so no lookup leaves the namespace.
#pragma once

#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "netns.h"

namespace tralbex::testing {

class TraceTopology {
 public:
  static constexpr const char* kDestination = "10.9.3.2";
  static constexpr const char* kBeyond = "10.9.9.9";  // routed by r1 and r2, network unreachable at r3
  // The addresses a trace from the client shows, hop by hop.
  static constexpr std::array<const char*, 4> kHops = {"10.9.0.1", "10.9.1.2", "10.9.2.2", "10.9.3.2"};
  static constexpr const char* kHosts =
      "127.0.0.1 localhost\n10.9.0.2 client.test\n10.9.0.1 r1.test\n10.9.1.2 r2.test\n10.9.2.2 r3.test\n"
      "10.9.3.2 dest.test\n";

  // Builds the namespaces, links and routes; false with the reason in *error.
  bool Build(std::string* error) {
    client_ = std::make_unique<Netns>("tcli");
    for (auto& r : routers_) r = std::make_unique<Netns>("trtr");
    dest_ = std::make_unique<Netns>("tdst");
    for (Netns* ns : All())
      if (!ns->Ok()) return Fail(error, ns->Error());
    if (!Link(*client_, "c0", "10.9.0.2/24", *routers_[0], "w0", "10.9.0.1/24") ||
        !Link(*routers_[0], "e0", "10.9.1.1/24", *routers_[1], "w0", "10.9.1.2/24") ||
        !Link(*routers_[1], "e0", "10.9.2.1/24", *routers_[2], "w0", "10.9.2.2/24") ||
        !Link(*routers_[2], "e0", "10.9.3.1/24", *dest_, "w0", "10.9.3.2/24"))
      return Fail(error, "veth links");
    const char* forward = "sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 && ";
    const std::vector<std::pair<const Netns*, std::string>> scripts = {
        {client_.get(), "ip route add default via 10.9.0.1"},
        {routers_[0].get(), std::string(forward) + "ip route add default via 10.9.1.2"},
        {routers_[1].get(), std::string(forward) + "ip route add default via 10.9.2.2 && "
                                                   "ip route add 10.9.0.0/24 via 10.9.1.1"},
        {routers_[2].get(), std::string(forward) + "ip route add 10.9.0.0/23 via 10.9.2.1 && "
                                                   "nft add table ip beyond && "
                                                   "nft add chain ip beyond pre "
                                                   "'{ type filter hook prerouting priority 0; }' && "
                                                   "nft add rule ip beyond pre ip daddr 10.9.9.0/24 "
                                                   "reject with icmp type net-unreachable"},
        {dest_.get(), "sysctl -qw net.ipv4.icmp_ratelimit=0 && ip route add default via 10.9.3.1"},
    };
    for (const auto& [ns, script] : scripts) {
      RunResult r = ns->Sh(script);
      if (r.status != 0) return Fail(error, script + ": " + r.output);
    }
    // The client knows its own name locally, as a real host does.
    char self[256] = {};
    gethostname(self, sizeof self - 1);
    client_->WriteHosts(std::string(kHosts) + "127.0.1.1\t" + self + "\n");
    client_->WriteResolvConf("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    return true;
  }

  Netns& Client() { return *client_; }
  Netns& Router(int n) { return *routers_[static_cast<std::size_t>(n - 1)]; }  // 1..3
  Netns& Dest() { return *dest_; }

 private:
  std::vector<Netns*> All() { return {client_.get(), routers_[0].get(), routers_[1].get(), routers_[2].get(), dest_.get()}; }
  static bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
  }
  std::unique_ptr<Netns> client_;
  std::array<std::unique_ptr<Netns>, 3> routers_;
  std::unique_ptr<Netns> dest_;
};

}  // namespace tralbex::testing
