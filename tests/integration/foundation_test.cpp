// The socket waits and the local configuration on hosts made in network namespaces.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>

#include "net/errors.h"
#include "net/local_config.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "netns.h"

namespace tralbex::testing {
namespace {

sockaddr_in Address(const char* dotted, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

long long MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

class TwoHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    client_ = std::make_unique<Netns>("wcli");
    server_ = std::make_unique<Netns>("wsrv");
    ASSERT_TRUE(client_->Ok()) << client_->Error();
    ASSERT_TRUE(server_->Ok()) << server_->Error();
    ASSERT_TRUE(Link(*client_, "veth0", "10.66.0.1/24", *server_, "veth0", "10.66.0.2/24"));
  }
  std::unique_ptr<Netns> client_, server_;
};

TEST_F(TwoHosts, ConnectRefusedAndTimedOut) {
  // Port 9 of the peer is closed: the connect is refused at once.
  client_->RunInside([] {
    auto t0 = std::chrono::steady_clock::now();
    Socket s(ConnectWithTimeout(Address("10.66.0.2", 9), 2000));
    EXPECT_FALSE(s.valid());
    EXPECT_EQ(GetLastNetError(), kErrConnRefused);
    EXPECT_LT(MsSince(t0), 1000);
  });
  // A peer that drops every SYN: the wait ends with the program's own time-out after the given time.
  ASSERT_EQ(server_->Exec({"iptables", "-A", "INPUT", "-p", "tcp", "--dport", "9", "-j", "DROP"}).status, 0);
  client_->RunInside([] {
    auto t0 = std::chrono::steady_clock::now();
    Socket s(ConnectWithTimeout(Address("10.66.0.2", 9), 700));
    EXPECT_FALSE(s.valid());
    EXPECT_EQ(GetLastNetError(), kErrTimedOut);
    auto took = MsSince(t0);
    EXPECT_GE(took, 650);
    EXPECT_LT(took, 1500);
  });
}

TEST_F(TwoHosts, DatagramWaitsAcrossTheLink) {
  server_->RunInside([&] {
    Socket rx(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in me = Address("10.66.0.2", 5353);
    ASSERT_EQ(bind(rx.get(), reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    client_->RunInside([] {
      Socket tx(::socket(AF_INET, SOCK_DGRAM, 0));
      sockaddr_in to = Address("10.66.0.2", 5353);
      ASSERT_EQ(sendto(tx.get(), "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
    });
    char buf[16];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    RunState stop{Running};
    EXPECT_EQ(RecvFromCancellable(rx.get(), buf, sizeof buf, 0, &from, &fl, 3000, stop), 4);
    EXPECT_EQ(FormatAddress(from), "10.66.0.1");
    // Nothing more comes: the two-second wait ends with 10004 after its two slices.
    auto t0 = std::chrono::steady_clock::now();
    fl = sizeof from;
    EXPECT_EQ(RecvFromCancellable(rx.get(), buf, sizeof buf, 0, &from, &fl, 2000, stop), -1);
    EXPECT_EQ(GetLastNetError(), kErrTimedOut);
    EXPECT_GE(MsSince(t0), 1900);
  });
}

TEST(LocalConfigurationInNamespace, AddressGatewayAndMaskAsSet) {
  TRALBEX_REQUIRE_NETNS();
  Netns host("cfg"), router("cfgr");
  ASSERT_TRUE(host.Ok() && router.Ok());
  ASSERT_TRUE(Link(host, "eth0", "10.77.0.20/23", router, "eth0", "10.77.0.1/23"));
  ASSERT_EQ(host.Exec({"ip", "route", "add", "default", "via", "10.77.0.1"}).status, 0);

  host.RunInside([] {
    uint32_t a = 0, g = 0, m = 0;
    int bits = LocalConfiguration(a, g, m);
    EXPECT_TRUE(bits & kConfigGateway);
    EXPECT_TRUE(bits & kConfigMask);
    EXPECT_EQ(FormatAddress(g), "10.77.0.1");
    EXPECT_EQ(FormatAddress(m), "255.255.254.0");
  });

  // The CLI inside sees the namespace's own hosts file and resolver configuration as well.
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  host.WriteHosts(std::string("127.0.0.1\tlocalhost\n10.77.0.20\t") + name + "\n");
  host.WriteResolvConf("domain lab.test\nnameserver 10.77.0.53\n");
  RunResult r = host.Exec({BinDir() + "/tralbex-cli", "about"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Local IP Address:\t10.77.0.20\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Default Gateway:\t10.77.0.1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Netmask:\t255.255.254.0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Domain:\tlab.test\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Name Server(s):\t10.77.0.53\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Free memory:\t"), std::string::npos) << r.output;

  // Stock Debian maps the host name to 127.0.1.1: a loopback address is passed over for the address of
  // the interface on the default route.
  host.WriteHosts(std::string("127.0.0.1\tlocalhost\n127.0.1.1\t") + name + "\n");
  r = host.Exec({BinDir() + "/tralbex-cli", "about"});
  EXPECT_NE(r.output.find("Local IP Address:\t10.77.0.20\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Netmask:\t255.255.254.0\n"), std::string::npos) << r.output;

  // A second address of another subnet on the same interface, and an interface that is down: the mask
  // is that of the address the host name gives, and the down interface is never taken.
  ASSERT_EQ(host.Sh("ip addr add 10.78.0.5/16 dev eth0 && ip link add dn0 type veth peer name dn1 && "
                    "ip addr add 10.79.0.1/24 dev dn0").status, 0);
  host.WriteHosts(std::string("127.0.0.1\tlocalhost\n10.78.0.5\t") + name + "\n");
  r = host.Exec({BinDir() + "/tralbex-cli", "about"});
  EXPECT_NE(r.output.find("Local IP Address:\t10.78.0.5\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Netmask:\t255.255.0.0\n"), std::string::npos) << r.output;
  // A name the hosts file does not know (and no name server): the mask of the first address of the
  // interface that holds the default route, not of its last.
  host.WriteHosts("127.0.0.1\tlocalhost\n");
  host.WriteResolvConf("# no name server\n");
  r = host.Exec({BinDir() + "/tralbex-cli", "about"});
  EXPECT_NE(r.output.find("Netmask:\t255.255.254.0\n"), std::string::npos) << r.output;
}

TEST(Harness, SpawnedServerStopsWithItsNamespace) {
  TRALBEX_REQUIRE_NETNS();
  pid_t pid;
  {
    Netns ns("spawn");
    ASSERT_TRUE(ns.Ok());
    pid = ns.Spawn({"sleep", "30"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0);
    RunResult r = ns.Exec({"cat", "/etc/resolv.conf"});
    EXPECT_EQ(r.output.find("nameserver"), std::string::npos) << "a new namespace must not use the host's resolver";
  }
  EXPECT_NE(kill(pid, 0), 0);
}

}  // namespace
}  // namespace tralbex::testing
