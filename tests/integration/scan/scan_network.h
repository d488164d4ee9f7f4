// A small network for the Scan tool's tests and benchmark, 10.79.0.0/24 behind a bridge in the
// scanner's namespace, one namespace per host:
//   .1   the scanner itself (answers ping, offers nothing)
//   .10  inetd with its internal echo, daytime and time services, and a listener on 21, 25 and 110
//   .11  named (the reverse zone of the network) and a listener on 80 and 143
//   .12  answers ping only
//   .13  drops ICMP echo with nftables, listener on 80
//   .14  drops every IP packet with nftables (answers ARP only)
//   .15  answers ping and DNS queries on UDP 53 with a reply that carries another ID
// Every other address of the /24 is silent. Nothing leaves the namespaces; all goes when the object goes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "namespace_thread.h"
#include "netns.h"

namespace tralbex::testing {

inline constexpr const char* kScanNet = "10.79.0";
inline constexpr const char* kScannerAddress = "10.79.0.1";

// Accepts and closes connections on each port of `address`.
inline std::function<void(const std::atomic<bool>&)> TcpListener(std::string address, std::vector<uint16_t> ports) {
  return [address, ports](const std::atomic<bool>& stop) {
    std::vector<pollfd> fds;
    for (uint16_t port : ports) {
      int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      inet_pton(AF_INET, address.c_str(), &a.sin_addr);
      if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0) {
        close(s);
        continue;
      }
      fds.push_back({s, POLLIN, 0});
    }
    while (!stop) {
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (auto& p : fds) {
        if (p.revents & POLLIN) {
          int c = accept(p.fd, nullptr, nullptr);
          if (c >= 0) close(c);
        }
      }
    }
    for (auto& p : fds) close(p.fd);
  };
}

// Answers every datagram on UDP 53 with a copy whose ID is changed and whose response bit is set.
inline std::function<void(const std::atomic<bool>&)> LyingDns(std::string address) {
  return [address](const std::atomic<bool>& stop) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(s);
      return;
    }
    char buf[600];
    while (!stop) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 3) continue;
      buf[0] = static_cast<char>(buf[0] ^ 0x5A);
      buf[2] = static_cast<char>(buf[2] | 0x80);
      sendto(s, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
    close(s);
  };
}

class ScanNetwork {
 public:
  // `withLyingDns`: put the host .15 on the network (the benchmark leaves it out).
  explicit ScanNetwork(bool withLyingDns = true) : withLyingDns_(withLyingDns) { ok_ = Build(); }

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  Netns& Scanner() { return *scanner_; }
  Netns& Host(int lastByte) { return *hosts_.at(static_cast<std::size_t>(Index(lastByte))); }
  static std::string Address(int lastByte) { return std::string(kScanNet) + "." + std::to_string(lastByte); }

  // Runs tralbex-cli inside the scanner.
  RunResult Cli(const std::vector<std::string>& args, int timeoutSeconds = 120) {
    std::vector<std::string> argv = {BinDir() + "/tralbex-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return scanner_->Exec(argv, timeoutSeconds);
  }

 private:
  bool Build() {
    scanner_ = std::make_unique<Netns>("scanr");
    if (!scanner_->Ok()) return Fail("namespace: " + scanner_->Error());
    if (scanner_->Sh("ip link add br0 type bridge && ip addr add 10.79.0.1/24 dev br0 && ip link set br0 up")
            .status != 0)
      return Fail("bridge");
    std::vector<int> hosts = {10, 11, 12, 13, 14};
    if (withLyingDns_) hosts.push_back(15);
    for (int h : hosts) {
      auto ns = std::make_unique<Netns>("scanh" + std::to_string(h));
      if (!ns->Ok()) return Fail("namespace: " + ns->Error());
      const std::string port = "p" + std::to_string(h);
      if (!Link(*scanner_, port, "", *ns, "eth0", Address(h) + "/24")) return Fail("veth " + port);
      if (scanner_->Exec({"ip", "link", "set", port, "master", "br0"}).status != 0) return Fail("bridge port");
      hosts_.push_back(std::move(ns));
    }
    // The scanner resolves names through .11 alone.
    scanner_->WriteHosts("127.0.0.1\tlocalhost\n");
    scanner_->WriteResolvConf("nameserver 10.79.0.11\n");
    if (!StartInetd() || !StartNamed() || !StartFilters()) return false;
    threads_.push_back(std::make_unique<NamespaceThread>(Host(10), TcpListener(Address(10), {21, 25, 110})));
    threads_.push_back(std::make_unique<NamespaceThread>(Host(11), TcpListener(Address(11), {80, 143})));
    threads_.push_back(std::make_unique<NamespaceThread>(Host(13), TcpListener(Address(13), {80})));
    if (withLyingDns_) threads_.push_back(std::make_unique<NamespaceThread>(Host(15), LyingDns(Address(15))));
    if (!Host(10).WaitForTcp(Address(10), 21) || !Host(11).WaitForTcp(Address(11), 143) ||
        !Host(13).WaitForTcp(Address(13), 80))
      return Fail("listeners did not come up");
    // Every host has been seen once, so the first scan does not pay for ARP.
    scanner_->Sh("for h in 10 11 12 15; do ping -c1 -W1 10.79.0.$h >/dev/null; done");
    return true;
  }

  static int Index(int lastByte) { return lastByte - 10; }
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  bool StartInetd() {
    const std::string conf = temp_.Write("inetd.conf",
                                         "echo stream tcp nowait root internal\n"
                                         "daytime stream tcp nowait root internal\n"
                                         "time stream tcp nowait root internal\n");
    if (Host(10).Spawn({FindProgram("inetd"), "-d", conf}, temp_.Path() + "/inetd.log") <= 0)
      return Fail("inetd did not start");
    if (!Host(10).WaitForTcp(Address(10), 37, 10000)) return Fail("inetd does not listen");
    return true;
  }

  bool StartNamed() {
    const std::string dir = temp_.Path() + "/named";
    temp_.Write("named/reverse.zone",
                "$TTL 300\n"
                "@ IN SOA ns.scan.test. hostmaster.scan.test. 1 3600 600 86400 300\n"
                "@ IN NS ns.scan.test.\n"
                "1 IN PTR scanner.scan.test.\n"
                "10 IN PTR services.scan.test.\n"
                "11 IN PTR ns.scan.test.\n");
    temp_.Write("named/scan.zone",
                "$TTL 300\n"
                "@ IN SOA ns.scan.test. hostmaster.scan.test. 1 3600 600 86400 300\n"
                "@ IN NS ns.scan.test.\n"
                "ns IN A 10.79.0.11\n");
    const std::string conf = temp_.Write(
        "named/named.conf",
        "options {\n  directory \"" + dir + "\";\n  listen-on { 10.79.0.11; };\n  listen-on-v6 { none; };\n"
        "  recursion no;\n  pid-file none;\n  session-keyfile \"" + dir + "/session.key\";\n"
        "  managed-keys-directory \"" + dir + "\";\n  dnssec-validation no;\n};\n"
        "zone \"scan.test\" { type primary; file \"" + dir + "/scan.zone\"; };\n"
        "zone \"0.79.10.in-addr.arpa\" { type primary; file \"" + dir + "/reverse.zone\"; };\n");
    chmod(dir.c_str(), 0777);
    if (Host(11).Spawn({FindProgram("named"), "-g", "-4", "-c", conf}, temp_.Path() + "/named.log") <= 0)
      return Fail("named did not start");
    if (!Host(11).WaitForTcp(Address(11), 53, 15000)) return Fail("named does not answer");
    return true;
  }

  bool StartFilters() {
    const std::string table = "nft add table inet f && nft add chain inet f in '{ type filter hook input priority 0; }'";
    if (Host(13).Sh(table + " && nft add rule inet f in icmp type echo-request drop").status != 0)
      return Fail("nft on .13");
    if (Host(14).Sh(table + " && nft add rule inet f in drop").status != 0) return Fail("nft on .14");
    return true;
  }

  bool withLyingDns_ = true;
  TempDir temp_{"tbx-scan"};
  std::unique_ptr<Netns> scanner_;
  std::vector<std::unique_ptr<Netns>> hosts_;
  std::vector<std::unique_ptr<NamespaceThread>> threads_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace tralbex::testing
